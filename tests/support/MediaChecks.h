#pragma once

// Checks on written media files the way a user's player sees them: through the ffmpeg and
// ffprobe programs (found as the application finds them). Stream facts come from
// platform::MediaProbe.

#include "platform/system/Process.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

// The name of the recording's chunk `number` (from 1): "captured-01.mp4", ..., "captured-123.mp4".
inline std::string chunkFileName(std::size_t number) {
    char name[32];
    std::snprintf(name, sizeof name, "captured-%02zu.mp4", number);
    return name;
}

// Runs "ffmpeg" or "ffprobe" with an argument list (no shell).
inline platform::ProcessResult runMediaTool(const std::string& name, const std::vector<std::string>& arguments) {
    auto tool = platform::Process::findExecutable(name, name + "_path");
    if (!tool.path) {
        platform::ProcessResult notRun;
        notRun.error = tool.error;
        return notRun;
    }
    return platform::Process::run(*tool.path, arguments, {std::chrono::minutes(2), 4 * 1024 * 1024, std::nullopt});
}

// The first sound track of a movie as a player hears it: mono, 44.1 kHz, 16-bit samples (none
// when ffmpeg cannot read it; `error` gets why).
inline std::vector<std::int16_t> decodedSound(const std::filesystem::path& movie, std::string* error = nullptr) {
    const auto r = runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + movie.string(), "-map", "0:a:0",
                                           "-ac", "1", "-ar", "44100", "-f", "s16le", "-"});
    if (!r.succeeded()) {
        if (error) *error = r.describeFailure("ffmpeg");
        return {};
    }
    std::vector<std::int16_t> samples(r.standardOutput.size() / 2);
    std::memcpy(samples.data(), r.standardOutput.data(), samples.size() * 2);
    return samples;
}

// The longest run of near-silent samples (a tone's zero crossings last far less than 20 ms) in
// `sound` from sample `from` up to `endMargin` samples before its end, and where it starts.
struct SilentRun {
    std::size_t length = 0;
    std::size_t at = 0;
};
inline SilentRun longestSilence(const std::vector<std::int16_t>& sound, std::size_t from, std::size_t endMargin) {
    SilentRun longest;
    std::size_t quiet = 0;
    for (std::size_t i = from; i + endMargin < sound.size(); ++i) {
        quiet = std::abs(sound[i]) < 64 ? quiet + 1 : 0;
        if (quiet > longest.length) longest = {quiet, i + 1 - quiet};
    }
    return longest;
}

// True when the first packet of the first video stream is a key frame.
inline bool firstVideoPacketIsKey(const std::filesystem::path& file) {
    const auto r = runMediaTool("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=flags",
                                            "-read_intervals", "%+#1", "-of", "csv=p=0", "file:" + file.string()});
    return r.succeeded() && !r.standardOutput.empty() && r.standardOutput[0] == 'K';
}

// Decodes every stream of the file; true when ffmpeg reports no error. `log` gets its messages.
inline bool decodesCleanly(const std::filesystem::path& file, std::string* log = nullptr) {
    const auto r = runMediaTool(
        "ffmpeg", {"-nostdin", "-v", "error", "-xerror", "-i", "file:" + file.string(), "-f", "null", "-"});
    if (log) {
        *log = r.succeeded() ? r.standardError : r.describeFailure("ffmpeg");
    }
    return r.succeeded() && r.standardError.empty();
}

// The pictures of a movie, `perSecond` a second, as ffmpeg decodes them (written as PNG files into
// `folder`, which is emptied first); none when it cannot be read.
inline std::vector<QImage> picturesOf(const std::filesystem::path& movie, const std::filesystem::path& folder,
                                      int perSecond = 10) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    const auto result = runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "file:" + movie.string(), "-vf",
                                                "fps=" + std::to_string(perSecond), (folder / "%03d.png").string()});
    std::vector<QImage> pictures;
    for (int i = 1; result.succeeded(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%03d.png", i);
        QImage picture(QString::fromStdString((folder / name).string()));
        if (picture.isNull()) break;
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

// Writes a real movie: H.264 pictures from the lavfi source `pictures` (a filter description such as
// "testsrc2=size=160x120:rate=30") and an AAC tone; `soundFirst` puts the sound track first, as the
// movie writer does.
inline platform::ProcessResult writeMovieOf(const std::string& pictures, const std::filesystem::path& file,
                                            double seconds, bool soundFirst = false) {
    std::vector<std::string> arguments = {"-nostdin",
                                          "-v",
                                          "error",
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          pictures,
                                          "-f",
                                          "lavfi",
                                          "-i",
                                          "sine=frequency=440:sample_rate=48000",
                                          "-t",
                                          std::to_string(seconds)};
    if (soundFirst) arguments.insert(arguments.end(), {"-map", "1:a", "-map", "0:v"});
    arguments.insert(arguments.end(), {"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                       "-b:a", "64k", "file:" + file.string()});
    return runMediaTool("ffmpeg", arguments);
}

// Writes a real chunk: an H.264 test pattern (`size` pixels, "160x120" unless given) and an AAC
// tone; `soundFirst` puts the sound track first, as the movie writer does.
inline platform::ProcessResult writeTestMovie(const std::filesystem::path& file, double seconds, int frameRate = 30,
                                              bool soundFirst = false, const std::string& size = "160x120") {
    return writeMovieOf("testsrc2=size=" + size + ":rate=" + std::to_string(frameRate), file, seconds, soundFirst);
}

// Writes a movie whose every picture is one colour (`colour` as ffmpeg reads it: "0x2f6fd0",
// "red"), 160 x 120 at 30 frames a second, with an AAC tone.
inline platform::ProcessResult writeColourMovie(const std::filesystem::path& file, double seconds,
                                                const std::string& colour) {
    return writeMovieOf("color=c=" + colour + ":size=160x120:rate=30", file, seconds);
}

// Writes a movie that shows each of `colours` in turn for `secondsEach` (as writeColourMovie), so
// the picture tells the time.
inline platform::ProcessResult writeColourRunMovie(const std::filesystem::path& file,
                                                   const std::vector<std::string>& colours, double secondsEach) {
    std::string graph;
    std::string inputs;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::string label = "[c" + std::to_string(i) + "]";
        graph +=
            "color=c=" + colours[i] + ":size=160x120:rate=30:duration=" + std::to_string(secondsEach) + label + ";";
        inputs += label;
    }
    graph += inputs + "concat=n=" + std::to_string(colours.size()) + ":v=1:a=0";
    return writeMovieOf(graph, file, secondsEach * static_cast<double>(colours.size()));
}

} // namespace ov::test
