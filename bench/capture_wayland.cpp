// Screen capture cost on Wayland: CaptureSession reading the desktop portal's PipeWire stream of
// the tests' headless sway, beside `ffmpeg -f x11grab` reading the tests' X server, the same
// animation at the same size on each. Prints frames, drops and CPU time for both and their ratio.
// Usage (inside the test services, which start both desktops):
//   scripts/with-test-services.sh build/release/bench/ov_bench_capture_wayland [seconds]
// The compositor's own copying into the stream runs in sway and is not counted, as the X server's
// is not counted for x11grab.
#include "BenchSupport.h"
#include "ScreenAnimation.h"
#include "platform/media/CaptureSession.h"

#include <QCoreApplication>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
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
    if (!session.startRunning()) {
        std::cerr << "capture failed: " << session.lastError() << "\n";
        return {};
    }
    // The portal's handshake and the first picture are not counted.
    frames = 0;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const long dropped0 = static_cast<long>(session.droppedVideoFrames());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    session.stopRunning();
    output->queue->sync([] {});
    return {frames.load(), static_cast<long>(session.droppedVideoFrames()) - dropped0, cpuSeconds(RUSAGE_SELF) - cpu0};
}

Result runFfmpeg(int seconds, int width, int height) {
    const std::string progress = "/tmp/ov-bench-wayland-x11grab-" + std::to_string(getpid()) + ".txt";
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

double perFrame(const Result& r) { return r.frames > 0 ? r.cpu * 1000.0 / static_cast<double>(r.frames) : 0.0; }

void print(const char* name, const Result& r) {
    std::printf("%-30s frames %6ld  dropped %5ld  cpu %7.2f s  cpu/frame %6.2f ms\n", name, r.frames, r.dropped, r.cpu,
                perFrame(r));
}

// Runs `what` with the animation on the current X display (the child inherits the environment).
template <typename F> Result withAnimation(int width, int height, F what) {
    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(16), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Result r = what();
    kill(animation, SIGTERM);
    waitpid(animation, nullptr, 0);
    return r;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv); // the portal is asked over Qt D-Bus
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const char* wayland = std::getenv("OV_TEST_WAYLAND_DISPLAY");
    const char* runtime = std::getenv("OV_TEST_WAYLAND_RUNTIME_DIR");
    const char* xwayland = std::getenv("OV_TEST_WAYLAND_X_DISPLAY");
    const char* x11 = std::getenv("DISPLAY");
    if (!wayland || !runtime || !xwayland || !x11) {
        std::puts("skipped: needs the tests' Wayland desktop and X server (scripts/with-test-services.sh)");
        return 0;
    }
    const std::string x11Display = x11;
    const auto x11Size = ov::bench::screenSize();

    ::setenv("WAYLAND_DISPLAY", wayland, 1);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    ::setenv("DISPLAY", xwayland, 1);
    const auto waylandSize = ov::bench::screenSize();
    if (!x11Size || !waylandSize) {
        std::puts("skipped: cannot connect to both X servers");
        return 0;
    }
    const int width = std::min(x11Size->first, waylandSize->first);
    const int height = std::min(x11Size->second, waylandSize->second);
    std::printf("%dx%d at 30 fps for %d s each, screen changing about 60 times a second\n", width, height, seconds);
    const Result pipewire = withAnimation(width, height, [&] { return runCaptureSession(seconds, width, height); });
    print("CaptureSession (portal)", pipewire);

    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", x11Display.c_str(), 1);
    const Result x11grab = withAnimation(width, height, [&] { return runFfmpeg(seconds, width, height); });
    print("ffmpeg -f x11grab (X server)", x11grab);
    if (perFrame(x11grab) > 0) {
        std::printf("CPU per frame, Wayland road / x11grab: %.2f\n", perFrame(pipewire) / perFrame(x11grab));
    }
    return 0;
}
