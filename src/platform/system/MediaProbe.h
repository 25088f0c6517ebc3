#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ov::platform {

struct MediaStreamInfo {
    std::string codecType; // "video", "audio", ...
    std::string codecName; // "h264", "aac", ...
    double startSeconds = 0;
    double durationSeconds = -1; // -1 when the container does not say
    double frameRate = 0;        // video: average frames per second
    int sampleRate = 0;          // audio
    int channels = 0;            // audio
    int width = 0;
    int height = 0;
    long packetCount = -1; // -1 unless counted (MediaProbeOptions::countPackets)
};

struct MediaProbeOptions {
    // Reads the whole file to count each stream's packets (slower: every packet is read).
    bool countPackets = false;
};

struct MediaProbeResult {
    std::string error; // empty when the file was read
    double durationSeconds = -1;
    std::vector<MediaStreamInfo> streams;

    bool ok() const { return error.empty(); }
    // The first stream of the type ("video", "audio"), or nullptr.
    const MediaStreamInfo* firstStream(const std::string& codecType) const;
};

// Reads a media file's container and stream facts with the ffprobe executable (found on PATH
// or at the setting "ffprobe_path").
class MediaProbe final {
public:
    static MediaProbeResult probe(const std::filesystem::path& file, const MediaProbeOptions& options = {});
    // The facts from ffprobe's JSON output (-show_format -show_streams).
    static MediaProbeResult parse(const std::string& json);
};

} // namespace ov::platform
