/*
 * Runs ffprobe on a media file and turns its JSON into plain values. A probe finds the executable,
 * runs it, and hands its output to the parser, which can also be used alone on saved output. Each
 * of these steps reports failure through the result's error text, so callers check ok() before
 * they rely on the values. Values that ffprobe leaves out keep a fallback: -1 for durations and
 * packet counts, 0 for the rest.
 */
#include "platform/system/MediaProbe.h"

#include "platform/system/Process.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace ov::platform {

namespace {

// ffprobe writes numbers as text ("2.000000", "30/1"); absent or unreadable gives `fallback`.
double number(const nlohmann::json& object, const char* key, double fallback) {
    auto it = object.find(key);
    if (it == object.end()) {
        return fallback;
    }
    if (it->is_number()) {
        return it->get<double>();
    }
    if (!it->is_string()) {
        return fallback;
    }
    const std::string text = it->get<std::string>();
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // Nothing was converted, as with "N/A", so the value counts as absent.
    if (end == text.c_str()) {
        return fallback;
    }
    // A fraction is divided out: "30000/1001" gives about 29.97. "0/0", which ffprobe writes for a
    // rate it does not know, gives the fallback instead of a division by zero.
    if (*end == '/') {
        double denominator = std::strtod(end + 1, nullptr);
        return denominator != 0 ? value / denominator : fallback;
    }
    return value;
}

} // namespace

const MediaStreamInfo* MediaProbeResult::firstStream(const std::string& codecType) const {
    // The returned pointer points into this result's own vector, so it is valid only while the
    // result lives and its streams are not changed.
    for (const auto& s : streams) {
        if (s.codecType == codecType) {
            return &s;
        }
    }
    return nullptr;
}

MediaProbeResult MediaProbe::parse(const std::string& json) {
    MediaProbeResult result;
    // With exceptions turned off, malformed text yields a discarded value, which the next check
    // catches together with JSON that is not an object.
    auto root = nlohmann::json::parse(json, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        result.error = "ffprobe gave no readable answer";
        return result;
    }
    if (auto format = root.find("format"); format != root.end() && format->is_object()) {
        result.durationSeconds = number(*format, "duration", -1);
    }
    if (auto streams = root.find("streams"); streams != root.end() && streams->is_array()) {
        for (const auto& s : *streams) {
            MediaStreamInfo info;
            info.codecType = s.value("codec_type", "");
            info.codecName = s.value("codec_name", "");
            info.startSeconds = number(s, "start_time", 0);
            info.durationSeconds = number(s, "duration", -1);
            info.frameRate = number(s, "avg_frame_rate", 0);
            info.sampleRate = static_cast<int>(number(s, "sample_rate", 0));
            info.channels = static_cast<int>(number(s, "channels", 0));
            // ffprobe writes this field only when it was asked to count packets, so otherwise the
            // count stays -1.
            info.packetCount = static_cast<long>(number(s, "nb_read_packets", -1));
            info.width = s.value("width", 0);
            info.height = s.value("height", 0);
            result.streams.push_back(std::move(info));
        }
    }
    // A readable container without streams is still an error, though its duration is kept in the
    // result.
    if (result.streams.empty()) {
        result.error = "no audio or video streams";
    }
    return result;
}

MediaProbeResult MediaProbe::probe(const std::filesystem::path& file, const MediaProbeOptions& options) {
    MediaProbeResult result;
    auto ffprobe = Process::findExecutable("ffprobe", "ffprobe_path");
    if (!ffprobe.path) {
        result.error = ffprobe.error;
        return result;
    }
    std::vector<std::string> arguments = {"-v", "error", "-print_format", "json", "-show_format", "-show_streams"};
    if (options.countPackets) {
        arguments.push_back("-count_packets");
    }
    // "file:" keeps a name with a colon from being taken for a protocol.
    arguments.push_back("file:" + std::filesystem::absolute(file).string());
    auto run =
        Process::run(*ffprobe.path, arguments, ProcessOptions{std::chrono::seconds(60), 4 * 1024 * 1024, std::nullopt});
    if (!run.succeeded()) {
        result.error = run.describeFailure("ffprobe");
        return result;
    }
    result = parse(run.standardOutput);
    // The parser does not know the file, so its name is put before the message here.
    if (!result.ok()) {
        result.error = file.filename().string() + ": " + result.error;
    }
    return result;
}

} // namespace ov::platform
