#pragma once

// The two screen captures the capture benchmarks set side by side: CaptureSession and
// `ffmpeg -f x11grab`, each run for a number of seconds at 30 frames a second.

#include "BenchSupport.h"
#include "platform/media/CaptureSession.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace ov::bench {

// What one capture run gave: the frames delivered, the frames dropped and the CPU time spent.
struct CaptureRun {
    long frames = 0;
    long dropped = 0;
    double cpu = 0;
};

// The CPU time per captured frame in milliseconds (0 without frames).
inline double cpuPerFrame(const CaptureRun& r) {
    return r.frames > 0 ? r.cpu * 1000.0 / static_cast<double>(r.frames) : 0.0;
}

// One line for a run: its name padded to `nameWidth`, then its frames, drops and CPU time.
inline void printCaptureRun(const char* name, int nameWidth, const CaptureRun& r) {
    std::printf("%-*s frames %6ld  dropped %5ld  cpu %7.2f s  cpu/frame %6.2f ms\n", nameWidth, name, r.frames,
                r.dropped, r.cpu, cpuPerFrame(r));
}

// Whether a CaptureSession run counts the session's start (on X) or begins counting once the
// first picture can come (the desktop portal's handshake left out).
enum class CountFrom { start, running };

// Captures the top left `width` x `height` of the screen with CaptureSession for `seconds`,
// counting the frames delivered and this process's CPU time.
inline CaptureRun runCaptureSession(int seconds, int width, int height, CountFrom countFrom) {
    ov::platform::CaptureSession session;
    auto output = std::make_shared<ov::platform::CaptureDataOutput>();
    output->mediaType = ov::platform::MediaType::video;
    output->queue = std::make_shared<ov::platform::SerialQueue>("bench delivery");
    std::atomic<long> frames{0};
    output->handler = [&](const ov::platform::SampleBufferRef&, const ov::platform::CaptureConnection&) { ++frames; };
    session.addInput(ov::platform::CaptureInput::screen("", {0, 0, width, height}, {}, 30));
    session.addOutput(output);
    double cpu0 = cpuSeconds(RUSAGE_SELF);
    if (!session.startRunning()) {
        std::cerr << "capture failed: " << session.lastError() << "\n";
        return {};
    }
    long dropped0 = 0;
    if (countFrom == CountFrom::running) {
        frames = 0;
        cpu0 = cpuSeconds(RUSAGE_SELF);
        dropped0 = static_cast<long>(session.droppedVideoFrames());
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    session.stopRunning();
    output->queue->sync([] {});
    return {frames.load(), static_cast<long>(session.droppedVideoFrames()) - dropped0, cpuSeconds(RUSAGE_SELF) - cpu0};
}

// Captures the top left `width` x `height` of DISPLAY with `ffmpeg -f x11grab` for `seconds`,
// the frames and drops read from its progress report (written to `progressFile`, removed after)
// and the CPU time its run cost.
inline CaptureRun runX11grab(int seconds, int width, int height, const std::string& progressFile) {
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string duration = std::to_string(seconds);
        const char* display = std::getenv("DISPLAY");
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "x11grab", "-framerate", "30", "-video_size",
               size.c_str(), "-i", display, "-t", duration.c_str(), "-c", "copy", "-progress", progressFile.c_str(),
               "-f", "null", "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    CaptureRun r;
    r.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu0;
    std::ifstream in(progressFile);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("frame=")) {
            r.frames = std::atol(line.c_str() + 6);
        } else if (line.starts_with("drop_frames=")) {
            r.dropped = std::atol(line.c_str() + 12);
        }
    }
    std::remove(progressFile.c_str());
    return r;
}

} // namespace ov::bench
