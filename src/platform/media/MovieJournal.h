#pragma once

// The journal of a movie file being written: the same packets at the same times (plus one
// second), beside it, in a fragmented MP4 whose fragments reach the disk as they close. An ordinary MP4 has no index until it is
// closed, so a crash (kill -9, power loss) leaves it unreadable; its journal stays readable up
// to its last whole fragment, and `recoverMovieJournal` turns that into an ordinary MP4 in the
// movie's place. A movie closed normally has no journal left.

#include "platform/Expected.h"
#include "platform/media/MediaError.h"

#include <chrono>
#include <filesystem>

struct AVFormatContext;
struct AVPacket;

namespace ov::platform {

class MovieJournal final {
public:
    // A fragment closes after this much of the time line (and at once when the journal ends).
    static constexpr std::chrono::milliseconds fragmentDuration{100};

    // ".captured-01.mp4.journal" beside "captured-01.mp4".
    static std::filesystem::path pathFor(const std::filesystem::path& movie);

    // The journal of `movie`, with the streams of `model` (the movie's muxer, its streams added).
    // Nothing is on disk until it is created or gets its first packet.
    MovieJournal(const std::filesystem::path& movie, const AVFormatContext& model);
    ~MovieJournal();
    MovieJournal(const MovieJournal&) = delete;
    MovieJournal& operator=(const MovieJournal&) = delete;

    // Creates the journal file with its header now, rather than with the first packet (a movie
    // made ready ahead of its first packet then takes packets without waiting on the disk).
    void create();
    // Writes a copy of the packet (stream index and times as for the movie's muxer). A journal
    // that fails stops quietly: it only ever adds to what a crash would leave.
    void write(const AVPacket& packet);
    // The movie is complete (or given up): the journal is closed and deleted.
    void remove();

private:
    bool open();

    std::filesystem::path path_;
    const AVFormatContext& model_;
    AVFormatContext* ctx_ = nullptr;
    bool opened_ = false;
    bool failed_ = false;
};

struct RecoveredMovie {
    double seconds = 0;  // the recovered time line (the picture's, or the sound's without one)
    int videoFrames = 0; // pictures recovered
    bool torn = false;   // an incomplete last fragment was left out
};

// Turns the journal of `movie` into an ordinary MP4 at `movie` (through a temporary file, so a
// crash here leaves the journal as it was), then deletes the journal. What a crash left is read
// up to the last whole fragment; every packet keeps the movie's time (the journal holds them
// one second later), so the recovered movie has the edit lists a movie closed normally has: the
// picture starts at zero with its first (key) frame, the sound in its place beside it. Fails, leaving both files, when the journal holds no
// whole fragment or nothing of it can be read.
Expected<RecoveredMovie, MediaError> recoverMovieJournal(const std::filesystem::path& movie);

} // namespace ov::platform
