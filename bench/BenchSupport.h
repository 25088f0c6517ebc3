#pragma once

// Helpers shared by the benchmark programs.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace ov::bench {

// The distribution's AWS command line, the peer of the upload benchmarks: not whatever `aws` comes
// first on PATH (a wrapper there can be slower).
inline constexpr const char* awsCommand = "/usr/bin/aws";

inline double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// User plus system CPU time so far, in seconds, of RUSAGE_SELF or RUSAGE_CHILDREN.
inline double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return seconds(u.ru_utime) + seconds(u.ru_stime);
}

// The one-minute load average of the machine.
inline double loadAverage() {
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    return load;
}

// The middle value (0 for none).
// Says so and is true when there is no X server to record (DISPLAY is not set).
inline bool skippedWithoutDisplay() {
    if (std::getenv("DISPLAY")) return false;
    std::puts("skipped: no X server (DISPLAY is not set)");
    return true;
}

inline double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The recorder's encoder settings as ffmpeg output options, for input 0 the picture and input 1
// the sound: AAC 64 kbit/s mono 44.1 kHz first, then H.264 veryfast without B-frames, a key frame
// a second, `bitsPerSecond`, 4:2:0.
inline std::vector<std::string> recorderEncoderArguments(double bitsPerSecond) {
    return {"-map",     "1:a",
            "-map",     "0:v",
            "-c:a",     "aac",
            "-b:a",     "64000",
            "-ac",      "1",
            "-ar",      "44100",
            "-c:v",     "libx264",
            "-preset",  "veryfast",
            "-bf",      "0",
            "-g",       "30",
            "-b:v",     std::to_string(static_cast<long long>(bitsPerSecond)),
            "-pix_fmt", "yuv420p"};
}

// The ffmpeg command line that stands beside our writer: raw BGR0 pictures of `width` x
// `height` at `fps` on standard input and a 440 Hz tone, for `seconds`, encoded as the writer
// does (AAC 64 kbit/s mono 44.1 kHz first, then H.264 veryfast without B-frames, a key frame a
// second, `bitsPerSecond`, 4:2:0). The caller appends its own output options and output.
inline std::vector<std::string> peerEncoderArguments(int width, int height, int fps, double seconds,
                                                     double bitsPerSecond, const std::string& input = "pipe:0") {
    // A file of pictures is read round and round until `seconds` have been encoded.
    const std::string loop = input == "pipe:0" ? "0" : "-1";
    std::vector<std::string> args = {
        "-v",
        "error",
        "-y",
        "-stream_loop",
        loop,
        "-f",
        "rawvideo",
        "-pix_fmt",
        "bgr0",
        "-s",
        std::to_string(width) + "x" + std::to_string(height),
        "-r",
        std::to_string(fps),
        "-i",
        input,
        "-f",
        "lavfi",
        "-i",
        "sine=frequency=440:sample_rate=48000",
        "-t",
        std::to_string(seconds),
    };
    const auto encoder = recorderEncoderArguments(bitsPerSecond);
    args.insert(args.end(), encoder.begin(), encoder.end());
    return args;
}

// What one run of the ffmpeg command line cost: the time from its start to its end and its own
// CPU time (writing its input is ours and not counted).
struct FfmpegRun {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Runs `ffmpeg` with `args` (without the program name), writing `frames` raw pictures to its
// standard input, taken from `pictures` in turn; none when it cannot be started.
inline std::optional<FfmpegRun> feedFfmpeg(const std::vector<std::string>& args,
                                           const std::vector<std::vector<std::uint8_t>>& pictures, int frames) {
    std::vector<std::string> words = {"ffmpeg"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int fds[2];
    if (pictures.empty() || pipe(fds) != 0) {
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    const int spawned = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        std::fprintf(stderr, "ffmpeg not found\n");
        return std::nullopt;
    }
    for (int i = 0; i < frames; ++i) {
        const auto& bytes = pictures[static_cast<std::size_t>(i) % pictures.size()];
        const std::uint8_t* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = write(fds[1], p, left);
            if (n <= 0) {
                break;
            }
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    close(fds[1]);
    int status = 0;
    rusage child{};
    wait4(pid, &status, 0, &child);
    return FfmpegRun{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     seconds(child.ru_utime) + seconds(child.ru_stime)};
}

// Runs `ffmpeg` with `args` (without the program name), reading its input itself; none when it
// cannot be started.
inline std::optional<FfmpegRun> runFfmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> words = {"ffmpeg", "-nostdin"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const auto start = std::chrono::steady_clock::now();
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "ffmpeg not found\n");
        return std::nullopt;
    }
    int status = 0;
    rusage child{};
    wait4(pid, &status, 0, &child);
    return FfmpegRun{std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     seconds(child.ru_utime) + seconds(child.ru_stime)};
}

} // namespace ov::bench
