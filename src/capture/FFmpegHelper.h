#pragma once

#include "platform/dispatch/SerialQueue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// One chunk file of a recording as the join sees it.
struct JoinChunk {
    std::optional<std::filesystem::path> fileURL; // chunks without a file are left out
    std::int16_t fileOffset = 0;                  // the chunk's number, 1 for the first
    std::optional<double> durationSeconds;        // read from the file when not given
};

// What one join needs: the recording folder, its chunks (in any order) and the user's Movies
// folder, inside which the joined copy goes to "Orbel Video".
struct JoinRequest {
    std::optional<std::filesystem::path> fileDirectory;
    std::optional<std::vector<JoinChunk>> videoChunks;
    std::filesystem::path moviesFolder;
};

enum class JoinFailure {
    none,
    nothingToJoin,          // no recording folder, or no chunk with a file
    chunkUnreadable,        // a chunk file is missing or not a readable movie
    tracksDiffer,           // a chunk lacks a kind of track the others have, or has them in another order
    listNotWritten,         // the concat list cannot name a chunk (a line break in its path)
    outputFolderNotCreated, // the "Orbel Video" folder could not be made
    ffmpegNotFound,
    ffmpegFailed,  // ffmpeg did not start, failed, was killed or ran out of time
    outputInvalid, // ffmpeg said yes but the file is not the expected movie
};

struct JoinResult {
    JoinFailure failure = JoinFailure::none;
    std::string message; // for a person; empty on success
    std::optional<std::filesystem::path> concatenatedVideoURL;
    double durationSeconds = 0; // of the joined video on success

    bool succeeded() const { return failure == JoinFailure::none; }
};

// Joins the chunk files of a recording into one MP4 copy without re-encoding, by running the
// ffmpeg executable (on PATH, or the setting "ffmpeg_path") on a concat list, with the streams
// joined by kind. A join succeeds only when every chunk has the same kinds of track, ffmpeg exits
// with status 0, and the result decodes (its whole sound, its picture at every boundary) with
// the summed lengths of the chunks' picture and sound; otherwise the chunks stay untouched and
// the result says what failed. Joins run one after another on "ffmpeg processing dispatch queue".
class FFmpegHelper final {
public:
    using Completion = std::function<void(const JoinResult&)>;

    FFmpegHelper();
    FFmpegHelper(const FFmpegHelper&) = delete;
    FFmpegHelper& operator=(const FFmpegHelper&) = delete;

    // The instance the application uses, made on first use and kept for the process's life.
    static FFmpegHelper& shared();
    // Queues a join on the shared instance and returns at once. The completion runs once, on
    // the processing queue, with the result (success or failure).
    static void mergeChunksAsync(JoinRequest request, Completion completion);

    // Queues a join on this instance.
    void enqueueMerge(JoinRequest request, Completion completion);
    // Performs the join on the calling thread.
    JoinResult mergeChunks(const JoinRequest& request) const;

    // Chunks with a file, ordered by their number (stable for equal numbers).
    static std::vector<JoinChunk> orderedChunks(std::vector<JoinChunk> chunks);
    // The concat list: per chunk a line feed and a "file" line naming the chunk in `folder` by
    // its absolute path as a "file:" address, then a "duration" line when the chunk's duration
    // is known. Paths are quoted so that no character changes the list; a path with a line
    // break cannot be listed (nullopt).
    static std::optional<std::string> listText(const std::filesystem::path& folder,
                                               const std::vector<JoinChunk>& ordered);
    // "Orbel Video - 2024-05-01 09:15:42 +0000.mp4" (UTC).
    static std::string outputFileName(std::chrono::system_clock::time_point when);
    // Claims the output name in `folder` by creating it, empty, where no file of that name
    // exists (" (2)", " (3)", ... added when it is taken), so that no other file is ever
    // overwritten; nullopt when nothing can be created there.
    static std::optional<std::filesystem::path> reserveOutputPath(const std::filesystem::path& folder,
                                                                  std::chrono::system_clock::time_point when);

    static constexpr const char* outputFolderName = "Orbel Video";

private:
    platform::SerialQueue processingDispatchQueue{"ffmpeg processing dispatch queue"};
};

} // namespace ov
