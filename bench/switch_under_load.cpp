// The chunk switch on the whole recording road under load: the screen recorder (Xvfb screen
// capture of a changing scene, the PulseAudio microphone, the movie writer cutting chunks every
// few seconds) on two cores shared with a CPU hog, beside the ffmpeg command line (x11grab + pulse
// + libx264 veryfast + aac) recording the same scene under the same load, in alternating runs.
// Prints, for each run: the longest time a switch held the writer's queue, the frames missing
// within a second of a switch (and elsewhere), and the longest hole in the recorded picture (the
// largest step between consecutive frame times, read with ffprobe from the chunks played one
// after the other), beside the command line's longest hole and missing frames. Then the frames
// left out and what it cost: the frames the recorder counted as left out (at capture and in the
// writer), the most captured pictures it held at once on their way to the encoder (the
// measurement its capture budget is sized by) and the deepest encoder backlog, and the peak
// resident memory of the recorder's run (the benchmark process, its peak reset before the run)
// beside the command line's (its process).
//
//   ov_bench_switch_under_load [seconds] [chunk KiB] [cores] [hogs]
//   (default 30 s per run, 1024 KiB chunks (a switch every few seconds on the changing scene),
//   cores "6,7", 2 hogs)
//
// Needs DISPLAY and a microphone (scripts/with-test-services.sh gives both). Start it outside the
// two cores (the scene's animation runs there), e.g. taskset -c 2-5.

#include "RecordingRoad.h"
#include "ScreenAnimation.h"
#include "capture/MovieWriter.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoFileOutput.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace ov::bench;

constexpr double fps = 30;
constexpr double nearSwitch = 1.0; // seconds either side of a switch
// The captured frames keep their times (the recorder's files are of variable frame rate too):
// without it the command line's MP4 output repeats frames to fill a hole, which then no longer
// shows in the frame times.
const std::vector<std::string> peerOptions = {"-fps_mode", "passthrough"};

struct Run {
    double longestStallMs = 0;
    std::uint64_t switches = 0;
    long missingNear = 0;
    long missingElsewhere = 0;
    double longestHoleMs = 0;
    double longestHoleAt = 0;           // seconds into the recording
    double longestHoleAfterStartMs = 0; // from the first second on
    long frames = 0;
    std::uint64_t leftOut = 0; // frames the recorder counted as left out (capture and writer)
    int deepestBacklog = 0;    // most frames seen waiting for the encoder
    int mostHeld = 0;          // most captured pictures held at once on their way
    double peakRssMiB = 0;
};

// A field of /proc/self/status in KiB ("VmHWM").
double statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1));
    }
    return 0;
}

void spin(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
}

Run recordWithScreenRecorder(int seconds, std::uint64_t chunkBytes, const fs::path& folder) {
    auto reports = std::make_shared<RecordedFiles>();
    Run run;
    std::ofstream("/proc/self/clear_refs") << "5"; // the peak from here on
    {
        ov::ScreenRecorder recorder;
        startChunkedRecording(recorder, chunkBytes, folder, reports);
        const auto t0 = Clock::now();
        spin([&] { return recorder.isRecording() || Clock::now() - t0 > std::chrono::seconds(15); });
        const auto start = Clock::now();
        spin([&] { return Clock::now() - start >= std::chrono::seconds(seconds); });
        recorder.stopRecording();
        spin([&] { return reports->ended.load(); });
        if (auto writer = recorder.videoFileOutput()->movieWriter()) {
            const auto stats = writer->statistics();
            run.longestStallMs = std::chrono::duration<double, std::milli>(stats.longestRotation).count();
            run.switches = stats.chunkSwitches;
            run.deepestBacklog = stats.deepestVideoBacklog;
        }
        run.leftOut = recorder.videoFileOutput()->droppedVideoFrameCount();
        run.mostHeld = recorder.videoFileOutput()->mostCapturedFramesHeld();
    }
    run.peakRssMiB = statusKiB("VmHWM") / 1024.0;
    const auto joined = joinedPicture(reports->files());
    run.frames = static_cast<long>(joined.times.size());
    const auto hole = longestHole(joined.times);
    run.longestHoleMs = hole.length * 1000;
    run.longestHoleAt = hole.at;
    run.longestHoleAfterStartMs = longestHole(joined.times, 1.0).length * 1000;
    run.missingNear = missingFrames(joined.times, joined.boundaries, fps, nearSwitch, true);
    run.missingElsewhere = missingFrames(joined.times, joined.boundaries, fps, nearSwitch, false);
    return run;
}

Run recordWithFfmpeg(int seconds, int width, int height, const fs::path& folder) {
    const fs::path out = folder / "ffmpeg.mp4";
    const pid_t pid = spawn(ffmpegScreenAndMicrophone(seconds, width, height, out, peerOptions));
    rusage usage{};
    wait4(pid, nullptr, 0, &usage);
    std::vector<double> times;
    for (const auto& f : videoFrameTimes(out)) {
        times.push_back(f.time);
    }
    Run run;
    run.peakRssMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.frames = static_cast<long>(times.size());
    const auto hole = longestHole(times);
    run.longestHoleMs = hole.length * 1000;
    run.longestHoleAt = hole.at;
    run.longestHoleAfterStartMs = longestHole(times, 1.0).length * 1000;
    run.missingElsewhere = missingFrames(times, {}, fps, nearSwitch, false);
    return run;
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const std::uint64_t chunkBytes = (argc > 2 ? std::max(64, std::atoi(argv[2])) : 1024) * std::uint64_t{1024};
    const std::string cores = argc > 3 ? argv[3] : "6,7";
    const int hogs = argc > 4 ? std::max(0, std::atoi(argv[4])) : 2;
    const auto size = screenToRecord();
    if (!size) return 0;
    const auto [width, height] = *size;
    const auto folder = fs::temp_directory_path() / ("ov-bench-switch-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The animation stays on the cores the benchmark was started on; the recorders and the hogs
    // go to `cores`.
    const pid_t animation = startAnimation(width, height, std::chrono::milliseconds(33), true);
    if (!pinTo(cores)) {
        std::puts("cannot pin to the cores asked for");
        return 1;
    }
    const auto hogPids = startCpuHogs(hogs);
    QApplication app(argc, argv);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::printf(
        "%dx%d screen at 30 fps with the microphone, %d s per run, chunks of %llu KiB, cores %s shared "
        "with %d CPU hogs\n",
        width, height, seconds, static_cast<unsigned long long>(chunkBytes / 1024), cores.c_str(), hogs);
    std::printf("ffmpeg CLI: %s\n",
                [&] {
                    std::string line;
                    for (const auto& a : ffmpegScreenAndMicrophone(seconds, width, height, "out.mp4", peerOptions)) {
                        line += (line.empty() ? "" : " ") + a;
                    }
                    return line;
                }()
                    .c_str());
    for (int round = 0; round < 2; ++round) {
        const fs::path dir = folder / ("round" + std::to_string(round));
        fs::create_directories(dir);
        const Run ours = recordWithScreenRecorder(seconds, chunkBytes, dir);
        const Run peer = recordWithFfmpeg(seconds, width, height, dir);
        std::printf(
            "ScreenRecorder  switches %llu, longest writer stall at a switch %.3f ms; frames %ld, missing "
            "within %.0f s of a switch %ld, elsewhere %ld (left out as counted: %llu; deepest encoder backlog %d "
            "frames)\n",
            static_cast<unsigned long long>(ours.switches), ours.longestStallMs, ours.frames, nearSwitch,
            ours.missingNear, ours.missingElsewhere, static_cast<unsigned long long>(ours.leftOut),
            ours.deepestBacklog);
        std::printf("ffmpeg CLI      frames %ld, missing %ld\n", peer.frames, peer.missingElsewhere);
        std::printf(
            "ScreenRecorder  frames left out %llu (missing from the time line %ld); most captured pictures "
            "held %d; peak RSS %.0f MiB\n",
            static_cast<unsigned long long>(ours.leftOut), ours.missingNear + ours.missingElsewhere, ours.mostHeld,
            ours.peakRssMiB);
        std::printf("ffmpeg CLI      frames left out (missing from the time line) %ld; peak RSS %.0f MiB\n",
                    peer.missingElsewhere, peer.peakRssMiB);
        for (const auto* r : {&ours, &peer}) {
            std::printf("%-15s longest hole %.1f ms at %.1f s, %.1f ms from the first second on\n",
                        r == &ours ? "ScreenRecorder" : "ffmpeg CLI", r->longestHoleMs, r->longestHoleAt,
                        r->longestHoleAfterStartMs);
        }
        std::printf("ratio longest hole ScreenRecorder/ffmpeg: %.2f, from the first second on %.2f\n",
                    peer.longestHoleMs > 0 ? ours.longestHoleMs / peer.longestHoleMs : 0,
                    peer.longestHoleAfterStartMs > 0 ? ours.longestHoleAfterStartMs / peer.longestHoleAfterStartMs : 0);
        fs::remove_all(dir);
    }
    stopChildren(hogPids);
    stopChildren({animation});
    fs::remove_all(folder);
    return 0;
}
