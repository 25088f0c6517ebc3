// What a kill -9 costs of a screen recording: the screen recorder (capture, encode, chunks with
// their journals) on the whole X screen with the default microphone is killed at random moments;
// its finished chunks and the chunk it was writing, recovered as the next start recovers it,
// are measured against the time from the recording's start to the kill. Beside it in the same
// run, the ffmpeg command line writing a fragmented MP4 (fragments of the same length) of the
// same screen, killed the same time after its first captured frame (the wall clock of which its
// "-debug_ts" log gives) and read back as far as it is readable.
//
//   ov_bench_crash_loss [kills per size] [chunk KiB ...]   (default 5 kills, 1024 and 5120 KiB)
//
// Needs DISPLAY and a microphone (scripts/with-test-services.sh gives both).

#include "BenchSupport.h"
#include "ScreenAnimation.h"
#include "capture/MovieWriter.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoFileOutput.h"
#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `child` in a process of its own whose first line of output says it is recording; answers
// the process and the moment that line came, or none.
struct Started {
    pid_t pid = -1;
    Clock::time_point at;
};

template <typename Child> Started start(Child child) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeEnds[0]);
        child(pipeEnds[1]);
        _exit(0);
    }
    close(pipeEnds[1]);
    Started started{pid, Clock::now()};
    pollfd fd{pipeEnds[0], POLLIN, 0};
    char c = 0;
    if (poll(&fd, 1, 30000) <= 0 || read(pipeEnds[0], &c, 1) != 1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        started.pid = -1;
    }
    started.at = Clock::now();
    close(pipeEnds[0]);
    return started;
}

// The screen recorder, recording until it is killed; says so on `ready` once it records.
void recordForever(int ready, const fs::path& folder, std::uint64_t chunkBytes) {
    int argc = 1;
    char name[] = "ov_bench_crash_loss";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    ov::ScreenRecorder recorder;
    recorder.setCanAllowChunkedRecording(true);
    recorder.videoFileOutput()->setChunkSize(chunkBytes);
    recorder.setFolderURL(folder);
    recorder.prepareSession();
    recorder.startRecording();
    while (!recorder.isRecording()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    if (write(ready, "r", 1) != 1) {
        _exit(1);
    }
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    }
}

double videoSeconds(const fs::path& file) {
    const auto info = ov::platform::inspectMovieFile(file);
    const auto* video = info.first(ov::platform::MediaType::video);
    return video ? video->endSeconds() : 0;
}

// The finished chunks and the one recovered from its journal, as the next start takes them.
double recoveredSeconds(const fs::path& folder) {
    double seconds = 0;
    for (int number = 1;; ++number) {
        const auto chunk = folder / ov::MovieWriter::chunkFileName(number);
        if (fs::exists(ov::platform::MovieJournal::pathFor(chunk))) {
            const auto recovered = ov::platform::recoverMovieJournal(chunk);
            if (!recovered.isSuccess()) {
                std::fprintf(stderr, "  %s: %s\n", chunk.filename().c_str(), recovered.error()->failureReason.c_str());
            }
            return seconds + (recovered.isSuccess() ? recovered->seconds : 0);
        }
        if (!fs::exists(chunk)) {
            return seconds;
        }
        seconds += videoSeconds(chunk);
    }
}

// ffmpeg writing a fragmented MP4 of the same screen, its packet times in `log` ("-debug_ts");
// the wall clock of its first captured frame is the first video packet's raw time there.
void ffmpegForever(const fs::path& out, const fs::path& log, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string bitrate = std::to_string(static_cast<long long>(width * height * 10.1));
    const std::string fragment = std::to_string(
        std::chrono::duration_cast<std::chrono::microseconds>(ov::platform::MovieJournal::fragmentDuration).count());
    if (!freopen(log.c_str(), "w", stderr)) {
        _exit(126);
    }
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-debug_ts", "-y", "-f", "x11grab", "-framerate", "30", "-video_size",
           size.c_str(), "-i", std::getenv("DISPLAY"), "-f", "pulse", "-i", "default", "-map", "1:a", "-map", "0:v",
           "-c:a", "aac", "-b:a", "64000", "-ac", "1", "-ar", "44100", "-c:v", "libx264", "-preset", "veryfast", "-bf",
           "0", "-g", "30", "-b:v", bitrate.c_str(), "-pix_fmt", "yuv420p", "-movflags",
           "+empty_moov+default_base_moof", "-frag_duration", fragment.c_str(), out.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
}

// The wall clock (seconds since 1970) of ffmpeg's first captured frame, once its log says it.
std::optional<double> ffmpegStart(const fs::path& log) {
    std::ifstream in(log);
    const std::string marker = "demuxer -> ist_index:0 type:video";
    for (std::string line; std::getline(in, line);) {
        const auto at = line.find(marker);
        const auto pts = at == std::string::npos ? at : line.find("pkt_pts:", at);
        if (pts != std::string::npos) {
            return std::atof(line.c_str() + pts + 8) / 1e6;
        }
    }
    return std::nullopt;
}

double wallClock() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What ffmpeg's killed output holds, read back by ffmpeg itself.
double ffmpegSeconds(const fs::path& out) {
    const auto copy = out.parent_path() / "read-back.mp4";
    const std::string command = "ffmpeg -nostdin -loglevel quiet -y -i '" + out.string() + "' -map 0:v -c copy '" +
                                copy.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        return 0;
    }
    return videoSeconds(copy);
}

struct Losses {
    std::vector<double> seconds;
    double mean() const {
        double sum = 0;
        for (double s : seconds) sum += s;
        return seconds.empty() ? 0 : sum / static_cast<double>(seconds.size());
    }
    double max() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};

void killAfter(const Started& run, double seconds) {
    std::this_thread::sleep_until(run.at + std::chrono::duration<double>(seconds));
    kill(-run.pid, SIGKILL);
    kill(run.pid, SIGKILL);
    waitpid(run.pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    const int kills = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::vector<std::uint64_t> sizes;
    for (int i = 2; i < argc; ++i) sizes.push_back(static_cast<std::uint64_t>(std::max(64, std::atoi(argv[i]))) * 1024);
    if (sizes.empty()) sizes = {1024 * 1024, 5120 * 1024};

    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    const auto [width, height] = *size;

    const auto root = fs::temp_directory_path() / ("ov-bench-crash-" + std::to_string(getpid()));
    const pid_t animation = ov::bench::startAnimation(width, height, std::chrono::milliseconds(33), true);
    std::mt19937 random(std::random_device{}());
    std::uniform_real_distribution<double> moment(2.0, 12.0);

    std::printf("%dx%d screen at 30 fps with the microphone, killed with SIGKILL at random moments of 2-12 s\n", width,
                height);
    for (const auto chunkBytes : sizes) {
        Losses mine;
        Losses peer;
        for (int k = 0; k < kills; ++k) {
            const double at = moment(random);
            const auto folder = root / ("mine-" + std::to_string(k));
            fs::create_directories(folder);
            const auto run = start([&](int ready) {
                setpgid(0, 0);
                recordForever(ready, folder, chunkBytes);
            });
            if (run.pid < 0) {
                std::puts("the screen recorder did not start");
                continue;
            }
            killAfter(run, at);
            mine.seconds.push_back(at - recoveredSeconds(folder));

            const auto out = root / ("ffmpeg-" + std::to_string(k)) / "out.mp4";
            const auto log = out.parent_path() / "ffmpeg.log";
            fs::create_directories(out.parent_path());
            const pid_t other = fork();
            if (other == 0) {
                ffmpegForever(out, log, width, height);
            }
            std::optional<double> first;
            for (int wait = 0; wait < 3000 && !first; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                first = ffmpegStart(log);
            }
            if (!first) {
                std::puts("ffmpeg did not start");
                kill(other, SIGKILL);
                waitpid(other, nullptr, 0);
                continue;
            }
            std::this_thread::sleep_for(std::chrono::duration<double>(*first + at - wallClock()));
            const double killed = wallClock();
            kill(other, SIGKILL);
            waitpid(other, nullptr, 0);
            peer.seconds.push_back(killed - *first - ffmpegSeconds(out));
        }
        std::printf(
            "chunks of %5llu KiB: seconds lost per kill: ScreenRecorder mean %.2f max %.2f | ffmpeg CLI "
            "fragmented MP4 mean %.2f max %.2f | ratio of means %.2f (%d kills)\n",
            static_cast<unsigned long long>(chunkBytes / 1024), mine.mean(), mine.max(), peer.mean(), peer.max(),
            peer.mean() > 0 ? mine.mean() / peer.mean() : 0.0, kills);
    }
    kill(animation, SIGTERM);
    waitpid(animation, nullptr, 0);
    if (!std::getenv("OV_BENCH_KEEP")) fs::remove_all(root);
    return 0;
}
