// Screen capture cost: CaptureSession beside `ffmpeg -f x11grab` on the same changing screen in
// the same run. Prints, for each, the frames captured, the frames dropped and the CPU time per
// captured frame. Usage: ov_bench_capture_x11grab [seconds] (default 60). Needs DISPLAY.
#include "BenchSupport.h"
#include "ScreenAnimation.h"
#include "platform/media/CaptureSession.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

namespace {

using ov::bench::cpuSeconds;

struct Result {
    long frames = 0;
    long dropped = 0;
    double cpu = 0;
};

Result runCaptureSession(int seconds, int width, int height) {
    ov::platform::CaptureSession session;
    auto output = std::make_shared<ov::platform::CaptureDataOutput>();
    output->mediaType = ov::platform::MediaType::video;
    output->queue = std::make_shared<ov::platform::SerialQueue>("bench delivery");
    std::atomic<long> frames{0};
    output->handler = [&](const ov::platform::SampleBufferRef&, const ov::platform::CaptureConnection&) { ++frames; };
    session.addInput(ov::platform::CaptureInput::screen("", {0, 0, width, height}, {}, 30));
    session.addOutput(output);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    if (!session.startRunning()) {
        std::cerr << "capture failed: " << session.lastError() << "\n";
        return {};
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    session.stopRunning();
    output->queue->sync([] {});
    return {frames.load(), static_cast<long>(session.droppedVideoFrames()), cpuSeconds(RUSAGE_SELF) - cpu0};
}

Result runFfmpeg(int seconds, int width, int height) {
    const std::string progress = "/tmp/ov-bench-x11grab-" + std::to_string(getpid()) + ".txt";
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string duration = std::to_string(seconds);
        const char* display = std::getenv("DISPLAY");
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "30", "-video_size",
               size.c_str(), "-i", display, "-t", duration.c_str(), "-c", "copy", "-progress", progress.c_str(), "-f",
               "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    Result r;
    r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    std::ifstream in(progress);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("frame=")) {
            r.frames = std::atol(line.c_str() + 6);
        } else if (line.starts_with("drop_frames=")) {
            r.dropped = std::atol(line.c_str() + 12);
        }
    }
    std::remove(progress.c_str());
    return r;
}

void print(const char* name, const Result& r) {
    std::printf("%-22s frames %6ld  dropped %5ld  cpu %7.2f s  cpu/frame %6.2f ms\n", name, r.frames, r.dropped, r.cpu,
                r.frames > 0 ? r.cpu * 1000.0 / static_cast<double>(r.frames) : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    const auto [width, height] = *size;

    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(16), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("%dx%d at 30 fps for %d s, screen changing about 60 times a second\n", width, height, seconds);
    print("CaptureSession", runCaptureSession(seconds, width, height));
    print("ffmpeg -f x11grab", runFfmpeg(seconds, width, height));
    kill(animation, SIGTERM);
    waitpid(animation, nullptr, 0);
    return 0;
}
