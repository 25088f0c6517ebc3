#pragma once

// Reading movie files in this process with libavformat: the facts of their tracks from the
// header, and a check that decodes them.

#include "platform/media/SampleBuffer.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// One audio or video track (other tracks are not listed).
struct MovieTrack {
    MediaType type = MediaType::video;
    std::string codec;       // "h264", "aac", ...
    double startSeconds = 0; // time of its first sample
    double durationSeconds = 0;
    double frameRate = 0; // video: average frames per second
    int width = 0;        // video: picture size in pixels
    int height = 0;
    int sampleRate = 0; // sound: samples per second and channels
    int channels = 0;
    double endSeconds() const { return startSeconds + durationSeconds; }
};

struct MovieFileInfo {
    std::string error;              // empty when the file was read
    std::vector<MovieTrack> tracks; // in the file's order
    double durationSeconds = 0;     // the container's

    bool ok() const { return error.empty(); }
    const MovieTrack* first(MediaType type) const;
    // Where the file's time line starts: the earliest start of its tracks.
    double startSeconds() const;
    // The kinds of track in the file's order (what a concatenation pairs by position).
    std::vector<MediaType> layout() const;
};

// Reads the file's header (an MP4's track list and lengths): a missing, truncated or foreign
// file gives an error naming the reason.
MovieFileInfo inspectMovieFile(const std::filesystem::path& file);

// What decoding a whole file found.
struct MovieDecodeReport {
    std::string error; // the first decoding error, with FFmpeg's reason; empty when clean
    bool hasVideo = false;
    bool hasSound = false;
    double videoStartSeconds = 0; // first picture
    double videoEndSeconds = 0;   // end of the last picture (its time plus its length)
    double soundSeconds = 0;      // length of the decoded sound, samples over rate
    int keyFramesDecoded = 0;

    bool ok() const { return error.empty(); }
};

// Reads every packet of the file and decodes its whole sound and, of the picture, the first
// frame and every frame at one of `pictureCheckpoints` (seconds; the first key frame at or after
// each is decoded): the picture is placed from the packets' times, which decoding the rest would
// not change.
MovieDecodeReport decodeMovieFile(const std::filesystem::path& file,
                                  const std::vector<double>& pictureCheckpoints = {});

} // namespace ov::platform
