// What a live recording costs: the screen recorder's whole road (screen capture, conversion,
// encoders, chunks, microphone) beside the ffmpeg command line recording the same changing screen
// and microphone with the same encoder settings (x11grab + pulse + libx264 veryfast + aac), both
// on the same two cores, in alternating runs; the animation starts afresh for each run, so both
// encode the same pictures. The command line gets the recorder's own encoder settings (its
// maximum quantiser, IDR key frames, no weighted prediction and as many threads). Rounds alternate
// which side goes first; only rounds where neither side left a frame out count (a side that left
// frames out encoded less). Prints, for each run, the CPU seconds per second recorded, the frames
// delivered and dropped and the video's bit rate, then the mean and range of the rounds that
// count. Then the picture's quality: the same captured
// frames, read from one file, encoded by the asset writer and by the ffmpeg command line, each
// with its CPU seconds per second of video, its bit rate and its PSNR against those frames (in
// RGB and in brightness alone, so that neither side's own colour conversion is the reference).
//
//   ov_bench_recording_cpu [seconds] [cores] [rounds]   (default 30 s per run, cores "6,7", 3 rounds)
//
// Needs DISPLAY and a microphone (scripts/with-test-services.sh gives both). Start it outside
// the two cores (the screen's animation runs there), e.g. taskset -c 2-5.

#include "BenchSupport.h"
#include "RecordingRoad.h"
#include "ScreenAnimation.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoFileOutput.h"
#include "platform/media/AssetWriter.h"

#include <QApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using ov::bench::cpuSeconds;
using ov::bench::pinTo;
const auto capture = ov::bench::commandOutput;

struct Run {
    double cpuPerSecond = 0;
    long frames = 0;
    long dropped = 0;
    long long videoBytes = 0;
};

// The video track's packets and their bytes.
struct VideoTrack {
    long packets = 0;
    long long bytes = 0;
};

VideoTrack videoTrack(const fs::path& file) {
    VideoTrack track;
    std::istringstream sizes(
        capture("ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 '" + file.string() + "'"));
    for (std::string line; std::getline(sizes, line);) {
        if (!line.empty()) {
            ++track.packets;
            track.bytes += std::atoll(line.c_str());
        }
    }
    return track;
}

Run recordWithScreenRecorder(int seconds, const fs::path& folder) {
    auto reports = std::make_shared<ov::bench::RecordedFiles>();
    Run run;
    double cpu0 = 0;
    {
        ov::ScreenRecorder recorder;
        recorder.setCanAllowChunkedRecording(true);
        recorder.setFolderURL(folder);
        recorder.setDelegate(reports);
        recorder.prepareSession();
        recorder.startRecording();
        const auto t0 = Clock::now();
        ov::bench::runEventsUntil(
            [&] { return recorder.isRecording() || Clock::now() - t0 > std::chrono::seconds(15); });
        cpu0 = cpuSeconds(RUSAGE_SELF);
        const auto start = Clock::now();
        ov::bench::runEventsUntil([&] { return Clock::now() - start >= std::chrono::seconds(seconds); });
        recorder.stopRecording();
        ov::bench::runEventsUntil([&] { return reports->ended.load(); });
        run.cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpu0) / seconds;
        run.dropped = static_cast<long>(recorder.videoFileOutput()->session().droppedVideoFrames() +
                                        recorder.videoFileOutput()->droppedVideoFrameCount());
    }
    for (const auto& f : reports->files()) {
        const VideoTrack track = videoTrack(f);
        run.frames += track.packets;
        run.videoBytes += track.bytes;
    }
    return run;
}

// The last value of `key=` in ffmpeg's progress file.
long progressValue(const std::string& file, const std::string& key) {
    std::ifstream in(file);
    long value = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(key + "=")) {
            value = std::atol(line.c_str() + key.size() + 1);
        }
    }
    return value;
}

std::string bitRate(int width, int height) { return std::to_string(static_cast<long long>(width * height * 10.1)); }

// The recorder's encoder threads: one per processor it may run on, at most four.
std::string encoderThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    const int processors = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 4;
    return std::to_string(std::clamp(processors, 1, 4));
}

Run recordWithFfmpeg(int seconds, int width, int height, const fs::path& folder) {
    const std::string progress = (folder / "progress.txt").string();
    const fs::path out = folder / "ffmpeg.mp4";
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        const std::string rate = bitRate(width, height);
        const std::string duration = std::to_string(seconds);
        const std::string threads = encoderThreads();
        const char* display = std::getenv("DISPLAY");
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-framerate", "30",
               "-video_size", size.c_str(), "-i", display, "-f", "pulse", "-i", "default", "-t", duration.c_str(),
               "-map", "1:a", "-map", "0:v", "-c:a", "aac", "-b:a", "64000", "-ac", "1", "-ar", "44100", "-c:v",
               "libx264", "-preset", "veryfast", "-bf", "0", "-g", "30", "-qmax", "51", "-forced-idr", "1", "-weightp",
               "none", "-threads", threads.c_str(), "-b:v", rate.c_str(), "-pix_fmt", "yuv420p", "-progress",
               progress.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    waitpid(pid, nullptr, 0);
    Run run;
    run.cpuPerSecond = (cpuSeconds(RUSAGE_CHILDREN) - cpu0) / seconds;
    const VideoTrack track = videoTrack(out);
    run.frames = track.packets;
    run.videoBytes = track.bytes;
    run.dropped = progressValue(progress, "drop_frames");
    return run;
}

// ---- The same frames from a file, for the quality

struct Encoded {
    double cpuPerSecond = 0;
    double psnr = 0;
    double lumaPsnr = 0;
    double kbitPerSecond = 0;
};

// `format` "gbrp": the whole picture in RGB; "gray": the brightness alone, where the encoder's
// loss shows (the colour planes' 4:2:0 loss of sharp coloured edges weighs most in RGB).
double psnrAgainst(const fs::path& encoded, const fs::path& raw, const std::string& size, const std::string& format) {
    const std::string text =
        capture("ffmpeg -nostdin -v info -i '" + encoded.string() + "' -f rawvideo -pix_fmt bgr0 -video_size " + size +
                " -framerate 30 -i '" + raw.string() + "' -lavfi '[0:v]format=" + format + "[a];[1:v]format=" + format +
                "[b];[a][b]psnr' -f null -");
    const auto at = text.rfind("average:");
    return at == std::string::npos ? 0 : std::atof(text.c_str() + at + 8);
}

Encoded encodeWithAssetWriter(const fs::path& raw, int width, int height, const fs::path& out) {
    using namespace ov::platform;
    Encoded result;
    VideoSettings settings;
    settings.codec = videoCodecH264;
    settings.width = width;
    settings.height = height;
    settings.averageBitRate = static_cast<long long>(width * height * 10.1);
    settings.maxKeyFrameInterval = 30;
    settings.expectedSourceFrameRate = 30;
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    auto input = AssetWriterInput::makeVideo(settings);
    auto writer = AssetWriter::make(out);
    if (!input || !writer) {
        return result;
    }
    (*writer)->add(*input);
    (*writer)->startWriting();
    (*writer)->startSession(MediaTime::zero());
    std::ifstream in(raw, std::ios::binary);
    AVFrame* frame = av_frame_alloc();
    int n = 0;
    while (true) {
        // Each picture in a buffer of its own: the writer converts it on its thread.
        frame->format = AV_PIX_FMT_BGR0;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 32) < 0) {
            break;
        }
        bool complete = true;
        for (int y = 0; y < height && complete; ++y) {
            complete = static_cast<bool>(
                in.read(reinterpret_cast<char*>(frame->data[0] + y * frame->linesize[0]), std::streamsize{width} * 4));
        }
        if (!complete) {
            break;
        }
        auto buffer = SampleBuffer::make(frame, MediaType::video, MediaTime(n, 30), MediaTime(1, 30));
        av_frame_unref(frame);
        while (!(*input)->isReadyForMoreMediaData()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        (*input)->append(buffer);
        ++n;
    }
    av_frame_free(&frame);
    std::atomic<bool> done{false};
    (*input)->markAsFinished();
    (*writer)->finishWriting([&] { done = true; });
    while (!done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    result.cpuPerSecond = (cpuSeconds(RUSAGE_SELF) - cpu0) / (n / 30.0);
    return result;
}

Encoded encodeWithFfmpeg(const fs::path& raw, int width, int height, long frames, const fs::path& out) {
    Encoded result;
    const double cpu0 = cpuSeconds(RUSAGE_CHILDREN);
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    std::system(("ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgr0 -video_size " + size + " -framerate 30 -i '" +
                 raw.string() + "' -c:v libx264 -preset veryfast -bf 0 -g 30 -qmax 51 -forced-idr 1 -weightp none" +
                 " -threads " + encoderThreads() + " -b:v " + bitRate(width, height) + " -pix_fmt yuv420p '" +
                 out.string() + "'")
                    .c_str());
    result.cpuPerSecond = (cpuSeconds(RUSAGE_CHILDREN) - cpu0) / (static_cast<double>(frames) / 30.0);
    return result;
}

// The screen's animation, started afresh for each recording so that every recording sees the
// same pictures (their cost depends on them), on the cores the benchmark was started on.
class Animation {
public:
    Animation(int width, int height) : width_(width), height_(height) { sched_getaffinity(0, sizeof start_, &start_); }
    ~Animation() { stop(); }
    // Starts it again and moves the calling thread back onto `recorders`.
    bool restart(const std::string& recorders) {
        stop();
        sched_setaffinity(0, sizeof start_, &start_);
        pid_ = ov::bench::startAnimation(width_, height_, std::chrono::milliseconds(33), true);
        const bool pinned = pinTo(recorders);
        std::this_thread::sleep_for(std::chrono::milliseconds(300)); // its window is up
        return pinned;
    }
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = 0;
    }

private:
    int width_, height_;
    cpu_set_t start_{};
    pid_t pid_ = 0;
};

void print(const char* name, const Run& r, int seconds) {
    std::printf("%-16s %.3f CPU-s/s  frames delivered %ld (%.1f/s)  dropped %ld  video %.0f kbit/s\n", name,
                r.cpuPerSecond, r.frames, static_cast<double>(r.frames) / seconds, r.dropped,
                r.frames > 0 ? static_cast<double>(r.videoBytes) * 8 / 1000 / (r.frames / 30.0) : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
    const std::string cores = argc > 2 ? argv[2] : "6,7";
    const int rounds = argc > 3 ? std::max(3, std::atoi(argv[3])) : 3;
    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    const auto [width, height] = *size;
    const auto folder = fs::temp_directory_path() / ("ov-bench-cpu-" + std::to_string(getpid()));
    fs::create_directories(folder);
    // The animation stays on the cores the benchmark was started on; the recorders move to `cores`.
    Animation animation(width, height);
    if (!animation.restart(cores)) {
        std::puts("cannot pin to the cores asked for");
        return 1;
    }
    QApplication app(argc, argv);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::printf("%dx%d screen at 30 fps with the microphone, %d s per run, cores %s\n", width, height, seconds,
                cores.c_str());
    // Rounds alternate which side goes first; a round counts only when both kept every frame.
    std::vector<double> mine, peer, ratios;
    for (int round = 0; round < rounds; ++round) {
        const fs::path dir = folder / ("round" + std::to_string(round));
        fs::create_directories(dir);
        Run a, b;
        for (int side = 0; side < 2; ++side) {
            animation.restart(cores);
            if ((side == 0) == (round % 2 == 0)) {
                a = recordWithScreenRecorder(seconds, dir);
            } else {
                b = recordWithFfmpeg(seconds, width, height, dir);
            }
        }
        std::printf("round %d (%s first)\n", round + 1, round % 2 == 0 ? "ScreenRecorder" : "ffmpeg CLI");
        print("ScreenRecorder", a, seconds);
        print("ffmpeg CLI", b, seconds);
        const bool counts = a.dropped == 0 && b.dropped == 0 && a.frames > 0 && b.frames > 0 && b.cpuPerSecond > 0;
        std::printf("ratio ScreenRecorder/ffmpeg: CPU %.2f%s\n",
                    b.cpuPerSecond > 0 ? a.cpuPerSecond / b.cpuPerSecond : 0,
                    counts ? "" : "  (not counted: frames were left out)");
        if (counts) {
            mine.push_back(a.cpuPerSecond);
            peer.push_back(b.cpuPerSecond);
            ratios.push_back(a.cpuPerSecond / b.cpuPerSecond);
        }
        fs::remove_all(dir);
    }
    const auto mean = [](const std::vector<double>& v) {
        double sum = 0;
        for (double x : v) sum += x;
        return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
    };
    const auto range = [](const std::vector<double>& v) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return std::pair{*low, *high};
    };
    if (ratios.empty()) {
        std::printf("no round counts: in every round a side left frames out\n");
    } else {
        const auto [mineLow, mineHigh] = range(mine);
        const auto [peerLow, peerHigh] = range(peer);
        const auto [ratioLow, ratioHigh] = range(ratios);
        std::printf(
            "%zu of %d rounds counted: ScreenRecorder %.3f CPU-s/s (%.3f..%.3f), ffmpeg CLI %.3f CPU-s/s "
            "(%.3f..%.3f), ratio %.2f (%.2f..%.2f)\n",
            ratios.size(), rounds, mean(mine), mineLow, mineHigh, mean(peer), peerLow, peerHigh, mean(ratios), ratioLow,
            ratioHigh);
    }

    // Four seconds of the changing screen, captured once, encoded by both.
    const fs::path raw = folder / "screen.bgr0";
    const std::string sizeText = std::to_string(width) + "x" + std::to_string(height);
    std::system(("ffmpeg -nostdin -v error -y -f x11grab -framerate 30 -video_size " + sizeText + " -i " +
                 std::getenv("DISPLAY") + " -t 4 -f rawvideo -pix_fmt bgr0 '" + raw.string() + "'")
                    .c_str());
    const long frames = static_cast<long>(fs::file_size(raw) / (static_cast<std::uintmax_t>(width) * height * 4));
    Encoded ours = encodeWithAssetWriter(raw, width, height, folder / "ours.mp4");
    Encoded theirs = encodeWithFfmpeg(raw, width, height, frames, folder / "ffmpeg.mp4");
    for (auto [encoded, file] : {std::pair{&ours, folder / "ours.mp4"}, std::pair{&theirs, folder / "ffmpeg.mp4"}}) {
        encoded->psnr = psnrAgainst(file, raw, sizeText, "gbrp");
        encoded->lumaPsnr = psnrAgainst(file, raw, sizeText, "gray");
        const VideoTrack track = videoTrack(file);
        encoded->kbitPerSecond =
            track.packets > 0 ? static_cast<double>(track.bytes) * 8 / 1000 / (track.packets / 30.0) : 0;
    }
    std::printf("the same %ld captured frames from a file, video only:\n", frames);
    for (const auto& [name, e] : {std::pair{"AssetWriter", ours}, std::pair{"ffmpeg CLI", theirs}}) {
        std::printf("%-16s %.3f CPU-s per s of video  PSNR RGB %.2f dB, luma %.2f dB  video %.0f kbit/s\n", name,
                    e.cpuPerSecond, e.psnr, e.lumaPsnr, e.kbitPerSecond);
    }

    animation.stop();
    fs::remove_all(folder);
    return 0;
}
