// Screen capture cost: CaptureSession beside `ffmpeg -f x11grab` on the same changing screen in
// the same run. Prints, for each, the frames captured, the frames dropped and the CPU time per
// captured frame. Usage: ov_bench_capture_x11grab [seconds] (default 60). Needs DISPLAY.
#include "CaptureRuns.h"
#include "ScreenAnimation.h"

#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    const auto [width, height] = *size;

    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(16), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::printf("%dx%d at 30 fps for %d s, screen changing about 60 times a second\n", width, height, seconds);
    const std::string progress = "/tmp/ov-bench-x11grab-" + std::to_string(getpid()) + ".txt";
    ov::bench::printCaptureRun("CaptureSession", 22,
                               ov::bench::runCaptureSession(seconds, width, height, ov::bench::CountFrom::start));
    ov::bench::printCaptureRun("ffmpeg -f x11grab", 22, ov::bench::runX11grab(seconds, width, height, progress));
    kill(animation, SIGTERM);
    waitpid(animation, nullptr, 0);
    return 0;
}
