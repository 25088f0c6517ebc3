#pragma once

// What the benchmarks of the whole recording road share: the ffmpeg command line that records the
// same screen and microphone, the delegate that collects a recording's files, pinning to cores, a
// CPU hog, and the frame times of the recorded files read with ffprobe.

#include "BenchSupport.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoFileOutput.h"
#include "capture/VideoFileOutputDelegate.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ov::bench {

// Output of a command (standard output and error together).
inline std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = fread(buf, 1, sizeof buf, p)) {
            out.append(buf, n);
        }
        pclose(p);
    }
    return out;
}

// The ffmpeg command line recording the X screen and the default PulseAudio source with the
// recorder's encoder settings (AAC 64 kbit/s mono 44.1 kHz first, then H.264 veryfast without
// B-frames, a key frame a second, 10.1 bits a pixel a second, 4:2:0), for `seconds`, into `out`;
// `extra` goes before the output (e.g. -progress).
inline std::vector<std::string> ffmpegScreenAndMicrophone(int seconds, int width, int height,
                                                          const std::filesystem::path& out,
                                                          const std::vector<std::string>& extra = {}) {
    const char* display = std::getenv("DISPLAY");
    std::vector<std::string> args = {"ffmpeg",
                                     "-nostdin",
                                     "-loglevel",
                                     "error",
                                     "-y",
                                     "-f",
                                     "x11grab",
                                     "-framerate",
                                     "30",
                                     "-video_size",
                                     std::to_string(width) + "x" + std::to_string(height),
                                     "-i",
                                     display ? display : ":0",
                                     "-f",
                                     "pulse",
                                     "-i",
                                     "default",
                                     "-t",
                                     std::to_string(seconds)};
    const auto encoder = recorderEncoderArguments(width * height * 10.1);
    args.insert(args.end(), encoder.begin(), encoder.end());
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(out.string());
    return args;
}

// Starts `args` (the program first) as a child; its process id, or -1.
inline pid_t spawn(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Moves the calling thread (and what it starts later) onto `cores` ("6,7").
inline bool pinTo(const std::string& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::stringstream in(cores);
    for (std::string core; std::getline(in, core, ',');) {
        CPU_SET(std::atoi(core.c_str()), &set);
    }
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

// Children that keep the CPUs they are on busy (as a build or a browser beside the recording
// would); the caller ends them with stopChildren.
inline std::vector<pid_t> startCpuHogs(int count) {
    std::vector<pid_t> pids;
    for (int i = 0; i < count; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            volatile std::uint64_t n = 0;
            for (;;) {
                n = n + 1;
            }
        }
        pids.push_back(pid);
    }
    return pids;
}

inline void stopChildren(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// Runs the main thread's events until `done`, without spinning (processEvents does not wait).
inline void runEventsUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The files a recording reports, in order, and whether it has ended.
class RecordedFiles final : public VideoFileOutputDelegate {
public:
    std::atomic<bool> ended{false};
    // Finished files are deleted as they come (as an upload would) instead of kept.
    bool deleteFiles = false;

    std::vector<std::filesystem::path> files() const {
        std::lock_guard lock(mutex_);
        return files_;
    }
    void updateVideoDimensions(double, double) override {}
    void recordingDidFail(const platform::MediaError& e) override {
        std::fprintf(stderr, "recording failed: %s\n", e.failureReason.c_str());
        ended = true;
    }
    void recordingDidFinish(const std::filesystem::path& url) override { add(url, true); }
    void chunkDidFinish(const std::filesystem::path& url, bool isLast) override { add(url, isLast); }

private:
    void add(const std::filesystem::path& url, bool last) {
        {
            std::lock_guard lock(mutex_);
            files_.push_back(url);
        }
        if (deleteFiles) {
            std::error_code ec;
            std::filesystem::remove(url, ec);
        }
        ended = ended || last;
    }
    mutable std::mutex mutex_;
    std::vector<std::filesystem::path> files_;
};

// The video packets of a file: each one's time and length in seconds, in order.
struct FrameTime {
    double time = 0;
    double duration = 0;
};

inline std::vector<FrameTime> videoFrameTimes(const std::filesystem::path& file) {
    std::vector<FrameTime> frames;
    std::stringstream in(
        commandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,duration_time "
                      "-of csv=p=0 '" +
                      file.string() + "'"));
    for (std::string line; std::getline(in, line);) {
        FrameTime f;
        if (std::sscanf(line.c_str(), "%lf,%lf", &f.time, &f.duration) >= 1) {
            frames.push_back(f);
        }
    }
    std::sort(frames.begin(), frames.end(), [](const FrameTime& a, const FrameTime& b) { return a.time < b.time; });
    return frames;
}

// The picture of files played one after the other: the frame times on one time line (each file's
// frames after the end of the one before it), and where each file after the first begins.
struct JoinedPicture {
    std::vector<double> times;
    std::vector<double> boundaries;
};

inline JoinedPicture joinedPicture(const std::vector<std::filesystem::path>& files) {
    JoinedPicture joined;
    double offset = 0;
    for (const auto& file : files) {
        const auto frames = videoFrameTimes(file);
        if (frames.empty()) {
            continue;
        }
        if (!joined.times.empty()) {
            joined.boundaries.push_back(offset);
        }
        for (const auto& f : frames) {
            joined.times.push_back(offset + f.time - frames.front().time);
        }
        offset += frames.back().time + frames.back().duration - frames.front().time;
    }
    return joined;
}

// The longest step between consecutive frames (those from `from` seconds on), in seconds, and
// where it begins.
struct Hole {
    double length = 0;
    double at = 0;
};

inline Hole longestHole(const std::vector<double>& times, double from = 0) {
    Hole longest;
    for (std::size_t i = 1; i < times.size(); ++i) {
        if (times[i - 1] >= from && times[i] - times[i - 1] > longest.length) {
            longest = {times[i] - times[i - 1], times[i - 1]};
        }
    }
    return longest;
}

// Frames missing from the steps between consecutive frames at `fps` (a step of n frame intervals
// misses n - 1), counted only for steps that come within `window` seconds of a boundary when
// `near` is set, or only for the others when it is not.
inline long missingFrames(const std::vector<double>& times, const std::vector<double>& boundaries, double fps,
                          double window, bool near) {
    long missing = 0;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const bool isNear = std::any_of(boundaries.begin(), boundaries.end(),
                                        [&](double b) { return times[i] >= b - window && times[i - 1] <= b + window; });
        if (isNear == near) {
            missing += std::max(0L, std::lround((times[i] - times[i - 1]) * fps) - 1);
        }
    }
    return missing;
}

// Starts `recorder` on the screen in chunks of `chunkBytes` into `folder`, reporting to `files`.
inline void startChunkedRecording(ov::ScreenRecorder& recorder, std::uint64_t chunkBytes,
                                  const std::filesystem::path& folder, const std::shared_ptr<RecordedFiles>& files) {
    recorder.setCanAllowChunkedRecording(true);
    recorder.videoFileOutput()->setChunkSize(chunkBytes);
    recorder.setFolderURL(folder);
    recorder.setDelegate(files);
    recorder.prepareSession();
    recorder.startRecording();
}

} // namespace ov::bench
