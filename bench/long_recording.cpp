// Memory and threads over a long screen recording: the screen recorder (capture, encode, chunks)
// on the whole X screen with the default microphone, beside the ffmpeg command line recording
// the same screen and microphone with the same encoder settings in the same run. Samples the
// resident memory and the thread count every few seconds and prints the peak and the slope of
// the second half (a flat recording has a slope near zero).
//
//   ov_bench_long_recording [seconds] [chunk KiB]   (default 600 s, 5120 KiB chunks)
//
// Needs DISPLAY and a microphone (scripts/with-test-services.sh gives both: Xvfb 1920x1080 and
// a PulseAudio sine source). Finished chunks are deleted as they come, as an upload would.

#include "RecordingRoad.h"
#include "ScreenAnimation.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoFileOutput.h"
#include "platform/dispatch/MainQueue.h"

#include <QApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Sample {
    double seconds = 0;
    double rssMiB = 0;
    double anonMiB = 0, fileMiB = 0, sharedMiB = 0; // what the resident memory is
    int threads = 0;
};

// VmRSS and Threads of a process from /proc/<pid>/status.
Sample read(pid_t pid, double seconds) {
    Sample s{seconds, 0, 0};
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("VmRSS:")) {
            s.rssMiB = std::atof(line.c_str() + 6) / 1024.0;
        } else if (line.starts_with("RssAnon:")) {
            s.anonMiB = std::atof(line.c_str() + 8) / 1024.0;
        } else if (line.starts_with("RssFile:")) {
            s.fileMiB = std::atof(line.c_str() + 8) / 1024.0;
        } else if (line.starts_with("RssShmem:")) {
            s.sharedMiB = std::atof(line.c_str() + 9) / 1024.0;
        } else if (line.starts_with("Threads:")) {
            s.threads = std::atoi(line.c_str() + 8);
        }
    }
    return s;
}

struct Summary {
    double startMiB = 0, peakMiB = 0, endMiB = 0, slopeMiBPerMinute = 0;
    Sample peak;
    int startThreads = 0, maxThreads = 0, endThreads = 0;
};

// Least-squares slope of the second half, in MiB per minute.
Summary summarise(const std::vector<Sample>& samples) {
    Summary s;
    if (samples.empty()) {
        return s;
    }
    s.startMiB = samples.front().rssMiB;
    s.endMiB = samples.back().rssMiB;
    s.startThreads = samples.front().threads;
    s.endThreads = samples.back().threads;
    for (const auto& x : samples) {
        if (x.rssMiB > s.peakMiB) {
            s.peak = x;
        }
        s.peakMiB = std::max(s.peakMiB, x.rssMiB);
        s.maxThreads = std::max(s.maxThreads, x.threads);
    }
    const std::size_t from = samples.size() / 2;
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = from; i < samples.size(); ++i) {
        const double x = samples[i].seconds / 60.0;
        n += 1;
        sx += x;
        sy += samples[i].rssMiB;
        sxx += x * x;
        sxy += x * samples[i].rssMiB;
    }
    if (n >= 2 && n * sxx - sx * sx > 0) {
        s.slopeMiBPerMinute = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    }
    return s;
}

void print(const char* name, const Summary& s) {
    std::printf(
        "%-16s RSS start %6.0f MiB  peak %6.0f MiB  end %6.0f MiB  slope (2nd half) %+6.2f MiB/min  "
        "threads %d -> max %d -> %d\n",
        name, s.startMiB, s.peakMiB, s.endMiB, s.slopeMiBPerMinute, s.startThreads, s.maxThreads, s.endThreads);
    std::printf("%-16s at the peak: anonymous %.0f MiB, files %.0f MiB, shared (captured frames) %.0f MiB\n", "",
                s.peak.anonMiB, s.peak.fileMiB, s.peak.sharedMiB);
}

std::vector<Sample> recordWithScreenRecorder(int seconds, std::uint64_t chunkBytes, const fs::path& folder, int& chunks,
                                             std::int64_t& dropped) {
    std::vector<Sample> samples;
    auto reports = std::make_shared<ov::bench::RecordedFiles>();
    reports->deleteFiles = true;
    {
        ov::ScreenRecorder recorder;
        ov::bench::startChunkedRecording(recorder, chunkBytes, folder, reports);
        const auto t0 = Clock::now();
        while (!recorder.isRecording() && Clock::now() - t0 < std::chrono::seconds(15)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const auto start = Clock::now();
        auto next = start;
        while (Clock::now() - start < std::chrono::seconds(seconds)) {
            const double at = std::chrono::duration<double>(Clock::now() - start).count();
            samples.push_back(read(getpid(), at));
            next += std::chrono::seconds(5);
            while (Clock::now() < next) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
            }
        }
        recorder.stopRecording();
        while (!reports->ended) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        dropped = recorder.videoFileOutput()->session().droppedVideoFrames();
    }
    chunks = static_cast<int>(reports->files().size());
    return samples;
}

std::vector<Sample> recordWithFfmpeg(int seconds, int width, int height, const fs::path& out) {
    std::vector<Sample> samples;
    const pid_t pid = ov::bench::spawn(ov::bench::ffmpegScreenAndMicrophone(seconds, width, height, out));
    const auto start = Clock::now();
    while (true) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            break;
        }
        samples.push_back(read(pid, std::chrono::duration<double>(Clock::now() - start).count()));
        std::this_thread::sleep_for(std::chrono::seconds(5));
    }
    std::error_code ec;
    fs::remove(out, ec);
    return samples;
}

} // namespace

int main(int argc, char** argv) {
    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(10, std::atoi(argv[1])) : 600;
    const std::uint64_t chunkBytes = (argc > 2 ? std::max(64, std::atoi(argv[2])) : 5120) * std::uint64_t{1024};
    const auto [width, height] = *size;

    const auto folder = fs::temp_directory_path() / ("ov-bench-long-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(33), true);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    int chunks = 0;
    std::int64_t dropped = 0;
    const auto mine = summarise(recordWithScreenRecorder(seconds, chunkBytes, folder, chunks, dropped));
    const auto peer = summarise(recordWithFfmpeg(seconds, width, height, folder / "ffmpeg.mp4"));
    kill(animation, SIGTERM);
    waitpid(animation, nullptr, 0);
    fs::remove_all(folder);

    std::printf(
        "%dx%d screen at 30 fps with the microphone, %d s, chunks of %llu KiB (%d chunks, %lld frames "
        "discarded at capture)\n",
        width, height, seconds, static_cast<unsigned long long>(chunkBytes / 1024), chunks,
        static_cast<long long>(dropped));
    print("ScreenRecorder", mine);
    print("ffmpeg CLI", peer);
    std::printf("ratio ScreenRecorder/ffmpeg: peak RSS %.2f\n", peer.peakMiB > 0 ? mine.peakMiB / peer.peakMiB : 0.0);
    return 0;
}
