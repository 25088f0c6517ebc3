// Screen capture cost on Wayland: CaptureSession reading the desktop portal's PipeWire stream of
// the tests' headless sway, beside `ffmpeg -f x11grab` reading the tests' X server, the same
// animation at the same size on each. Prints frames, drops and CPU time for both and their ratio.
// Usage (inside the test services, which start both desktops):
//   scripts/with-test-services.sh build/release/bench/ov_bench_capture_wayland [seconds]
// The compositor's own copying into the stream runs in sway and is not counted, as the X server's
// is not counted for x11grab.
#include "CaptureRuns.h"
#include "ScreenAnimation.h"

#include <QCoreApplication>

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using ov::bench::CaptureRun;

void print(const char* name, const CaptureRun& r) { ov::bench::printCaptureRun(name, 30, r); }

// Runs `what` with the animation on the current X display (the child inherits the environment).
template <typename F> CaptureRun withAnimation(int width, int height, F what) {
    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(16), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const CaptureRun r = what();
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
    const CaptureRun pipewire = withAnimation(width, height, [&] {
        return ov::bench::runCaptureSession(seconds, width, height, ov::bench::CountFrom::running);
    });
    print("CaptureSession (portal)", pipewire);

    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("DISPLAY", x11Display.c_str(), 1);
    const std::string progress = "/tmp/ov-bench-wayland-x11grab-" + std::to_string(getpid()) + ".txt";
    const CaptureRun x11grab =
        withAnimation(width, height, [&] { return ov::bench::runX11grab(seconds, width, height, progress); });
    print("ffmpeg -f x11grab (X server)", x11grab);
    if (ov::bench::cpuPerFrame(x11grab) > 0) {
        std::printf("CPU per frame, Wayland road / x11grab: %.2f\n",
                    ov::bench::cpuPerFrame(pipewire) / ov::bench::cpuPerFrame(x11grab));
    }
    return 0;
}
