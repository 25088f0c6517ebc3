// Picture against sound: how far apart the recorder puts what was seen and what was heard at the
// same instant, beside the ffmpeg command line (x11grab + pulse) recording the same scene in the
// same run. Clicks are played into a null sink whose monitor, taken back as a source, is the
// microphone both record; the scene hears each click in that monitor and a full-screen window
// lights up at that instant, its grey rising with the time since it (so a frame tells the
// instant to a few milliseconds, whatever the frame rate). Each click's offset in the MP4 is where the sound's click begins
// less the instant the pictures tell. Rounds alternate which side goes first.
//
// Usage: ov_bench_av_sync [rounds] [seconds] (default 3 rounds of 12 s). Needs DISPLAY and a
// PulseAudio server (inside scripts/with-test-services.sh). Prints each side's mean, worst and
// range of offsets (ms, sound after picture positive) and the ratio of the worst offsets.
#include "BenchSupport.h"
#include "RecordingRoad.h"
#include "ScreenAnimation.h"
#include "capture/ScreenRecorder.h"

#include <QApplication>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using ov::bench::commandOutput;

constexpr int soundRate = 48'000;
constexpr auto firstFlash = std::chrono::milliseconds(1500);
constexpr auto flashEvery = std::chrono::milliseconds(1037); // not a multiple of a frame
constexpr auto rampLength = std::chrono::milliseconds(120);
constexpr int darkGrey = 16;
constexpr int rampGreys = 220;

const std::string clickSink = "ov_av_clicks";
const std::string microphone = "ov_av_microphone";

// ---- the scene (a child process: a window and a sound stream, both on the steady clock)

// The grey of the window `since` the last click was heard: dark, or rising over the ramp.
int greyAt(std::chrono::nanoseconds since) {
    if (since < std::chrono::nanoseconds(0) || since >= rampLength) return darkGrey;
    return darkGrey + static_cast<int>(rampGreys * std::chrono::duration<double>(since).count() /
                                       std::chrono::duration<double>(rampLength).count());
}

// When each click is heard in the sink (its monitor read in blocks of a millisecond): the block's
// arrival less the sound after the click's first loud sample. The pictures follow these instants,
// so what is measured is how the recorders place the sound the microphone hands them.
void hearLoop(FILE* in, std::atomic<std::int64_t>& heard) {
    std::vector<std::int16_t> block(soundRate / 1000);
    std::int64_t quiet = soundRate; // samples since the last loud one
    while (std::fread(block.data(), sizeof(std::int16_t), block.size(), in) == block.size()) {
        const auto arrival = Clock::now();
        for (std::size_t i = 0; i < block.size(); ++i) {
            if (std::abs(block[i]) > 8000) {
                if (quiet > soundRate / 5) {
                    const auto after = static_cast<std::int64_t>(block.size() - i) * 1'000'000'000 / soundRate;
                    heard = (arrival - std::chrono::nanoseconds(after)).time_since_epoch().count();
                }
                quiet = 0;
            } else {
                ++quiet;
            }
        }
    }
}

// Sound from `start`: silence, and 4 ms of a 1 kHz tone at each instant. Written to `pacat` a
// little ahead of its time: what waits in the pipe and in its short buffer is that lead, so each
// sample plays about when it is due, and a late wake-up of this thread does not run the stream
// dry (which would push every later click back).
void soundLoop(FILE* out, Clock::time_point start, const bool& stop) {
    const auto lead = std::chrono::milliseconds(200);
    std::vector<std::int16_t> block(soundRate / 400); // 2.5 ms
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(flashEvery).count();
    const auto first = std::chrono::duration_cast<std::chrono::nanoseconds>(firstFlash).count();
    for (std::int64_t written = 0; !stop; written += static_cast<std::int64_t>(block.size())) {
        const auto due = start + std::chrono::nanoseconds(written * 1'000'000'000 / soundRate);
        std::this_thread::sleep_until(due - lead);
        for (std::size_t i = 0; i < block.size(); ++i) {
            const std::int64_t t = (written + static_cast<std::int64_t>(i)) * 1'000'000'000 / soundRate - first;
            const std::int64_t since = t < 0 ? -1 : t % period;
            const bool click = since >= 0 && since < 4'000'000;
            block[i] = click ? static_cast<std::int16_t>(24000 * std::sin(2 * M_PI * 1000.0 * since / 1e9)) : 0;
        }
        if (std::fwrite(block.data(), sizeof(std::int16_t), block.size(), out) != block.size()) return;
        std::fflush(out);
    }
}

int runScene(int width, int height) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const std::uint32_t window = xcb_generate_id(c);
    const std::uint32_t override[] = {1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT, override);
    xcb_map_window(c, window);
    const std::uint32_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, 0, nullptr);
    xcb_flush(c);

    const std::string play = "pacat --playback --raw --device=" + clickSink +
                             " --format=s16le --channels=1 --rate=" + std::to_string(soundRate) +
                             " --latency-msec=40 --stream-name=clicks";
    const std::string hear = "parec --record --raw --device=" + clickSink +
                             ".monitor --format=s16le --channels=1 --rate=" + std::to_string(soundRate) +
                             " --latency-msec=1 --stream-name=heard";
    FILE* sound = popen(play.c_str(), "w");
    FILE* heard = popen(hear.c_str(), "r");
    if (!sound || !heard) return 1;
    const auto start = Clock::now() + std::chrono::milliseconds(200);
    bool stop = false;
    std::thread sounder([&] { soundLoop(sound, start, stop); });
    std::atomic<std::int64_t> heardAt{0};
    std::thread hearer([&] { hearLoop(heard, heardAt); });
    const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
    int shown = -1;
    for (;;) { // until the parent ends it
        const int grey = greyAt(Clock::now() - Clock::time_point(Clock::duration(heardAt.load())));
        if (grey != shown) {
            const std::uint32_t colour[] = {static_cast<std::uint32_t>(grey * 0x010101)};
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, colour);
            xcb_poly_fill_rectangle(c, window, gc, 1, &all);
            // A round trip: the server has drawn it when it answers.
            std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
            shown = grey;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ---- the sound server's side of the scene

std::string pactl(const std::string& arguments) {
    std::string out = commandOutput("pactl " + arguments);
    return out.substr(0, out.find('\n'));
}

struct Modules {
    std::vector<std::string> loaded;
    bool load(const std::string& arguments) {
        const std::string id = pactl("load-module " + arguments);
        if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) {
            std::printf("cannot load %s: %s\n", arguments.c_str(), id.c_str());
            return false;
        }
        loaded.push_back(id);
        return true;
    }
    ~Modules() {
        for (auto it = loaded.rbegin(); it != loaded.rend(); ++it) pactl("unload-module " + *it);
    }
};

// ---- reading a recording

// Standard output of a command alone (what it says on its standard error is left out).
std::string outputOf(const std::string& command) {
    std::string out;
    if (FILE* p = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buf[65536];
        while (const std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// Mean grey of each frame (the middle of the picture), with its time, in presentation order.
struct Frame {
    double time;
    double grey;
};

std::vector<Frame> frames(const fs::path& file) {
    std::vector<Frame> out;
    const auto times = ov::bench::videoFrameTimes(file);
    const std::string raw = outputOf("ffmpeg -v error -nostdin -i '" + file.string() +
                                     "' -map 0:v:0 -fps_mode passthrough -vf crop=iw/4:ih/4,scale=8:8,format=gray -f "
                                     "rawvideo -");
    const std::size_t count = std::min(times.size(), raw.size() / 64);
    for (std::size_t i = 0; i < count; ++i) {
        double sum = 0;
        for (int p = 0; p < 64; ++p) sum += static_cast<unsigned char>(raw[i * 64 + p]);
        out.push_back({times[i].time, sum / 64});
    }
    return out;
}

double streamStart(const fs::path& file, const char* stream) {
    const std::string out = commandOutput(std::string("ffprobe -v error -select_streams ") + stream +
                                          " -show_entries stream=start_time -of csv=p=0 '" + file.string() + "'");
    return std::atof(out.c_str());
}

// The instants the pictures tell: the first frame of each ramp, less the time its grey says has
// passed since the instant. The grey's scale in the file (the encoder's levels) is taken from
// the file itself: the dark level is the most common grey, the rise per second the median over
// the ramps' first two frames. Frames already past the ramp's top tell nothing.
std::vector<double> pictureInstants(const std::vector<Frame>& fs) {
    std::vector<double> greys;
    for (const auto& f : fs) greys.push_back(f.grey);
    const double dark = ov::bench::median(greys);
    std::vector<std::size_t> starts;
    std::vector<double> slopes;
    for (std::size_t i = 1; i + 1 < fs.size(); ++i) {
        if (fs[i].grey > dark + 10 && fs[i - 1].grey <= dark + 5) {
            starts.push_back(i);
            const double step = fs[i + 1].time - fs[i].time;
            if (fs[i + 1].grey > fs[i].grey + 10 && step > 0 && step < 0.1) {
                slopes.push_back((fs[i + 1].grey - fs[i].grey) / step);
            }
        }
    }
    std::vector<double> instants;
    const double slope = ov::bench::median(slopes);
    if (slope <= 0) return instants;
    const double top = dark + slope * std::chrono::duration<double>(rampLength).count();
    for (const std::size_t i : starts) {
        if (fs[i].grey < top - 10) instants.push_back(fs[i].time - (fs[i].grey - dark) / slope);
    }
    return instants;
}

// Where each click begins in the sound: the first sample above a third of full scale after 200 ms
// of quiet.
std::vector<double> soundInstants(const fs::path& file) {
    const std::string raw =
        outputOf("ffmpeg -v error -nostdin -i '" + file.string() + "' -map 0:a:0 -ac 1 -ar 48000 -f s16le -");
    std::vector<std::int16_t> samples(raw.size() / 2);
    std::memcpy(samples.data(), raw.data(), samples.size() * 2);
    const double start = streamStart(file, "a:0");
    std::vector<double> instants;
    std::int64_t quietSince = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 8000) {
            if (static_cast<std::int64_t>(i) - quietSince > soundRate / 5) {
                instants.push_back(start + static_cast<double>(i) / soundRate);
            }
            quietSince = static_cast<std::int64_t>(i);
        }
    }
    return instants;
}

// Each picture instant against the nearest click (within half a flash period), in ms.
std::vector<double> offsets(const fs::path& file) {
    const auto pictures = pictureInstants(frames(file));
    const auto sounds = soundInstants(file);
    const double every = std::chrono::duration<double>(flashEvery).count();
    std::vector<double> out;
    for (const double p : pictures) {
        double best = 1e9;
        for (const double s : sounds) {
            if (std::abs(s - p) < std::abs(best)) best = s - p;
        }
        if (std::abs(best) < every / 2) out.push_back(best * 1000);
    }
    return out;
}

// ---- the two recorders

std::optional<fs::path> recordWithScreenRecorder(int seconds, const fs::path& folder) {
    auto reports = std::make_shared<ov::bench::RecordedFiles>();
    {
        ov::ScreenRecorder recorder;
        recorder.setAudioDevice(
            ov::platform::CaptureDevice{ov::platform::MediaType::audio, "pulse", microphone, "Clicks"});
        recorder.setFolderURL(folder);
        recorder.setDelegate(reports);
        recorder.prepareSession();
        recorder.startRecording();
        const auto t0 = Clock::now();
        ov::bench::runEventsUntil(
            [&] { return recorder.isRecording() || Clock::now() - t0 > std::chrono::seconds(15); });
        const auto start = Clock::now();
        ov::bench::runEventsUntil([&] { return Clock::now() - start >= std::chrono::seconds(seconds); });
        recorder.stopRecording();
        ov::bench::runEventsUntil([&] { return reports->ended.load(); });
    }
    const auto files = reports->files();
    if (files.size() != 1) return std::nullopt;
    return files.front();
}

std::optional<fs::path> recordWithFfmpeg(int seconds, int width, int height, const fs::path& folder) {
    const fs::path out = folder / "ffmpeg.mp4";
    auto args = ov::bench::ffmpegScreenAndMicrophone(seconds, width, height, out);
    const auto input = std::find(args.begin(), args.end(), "default");
    if (input != args.end()) *input = microphone;
    const pid_t pid = ov::bench::spawn(args);
    int status = 0;
    waitpid(pid, &status, 0);
    if (status != 0 || !fs::exists(out)) return std::nullopt;
    return out;
}

struct Summary {
    double mean = 0, worst = 0, low = 0, high = 0;
    std::size_t count = 0;
};

Summary summarise(const std::vector<double>& values) {
    Summary s;
    if (values.empty()) return s;
    s.count = values.size();
    s.low = *std::min_element(values.begin(), values.end());
    s.high = *std::max_element(values.begin(), values.end());
    for (const double v : values) {
        s.mean += v / static_cast<double>(values.size());
        s.worst = std::max(s.worst, std::abs(v));
    }
    return s;
}

void print(const char* name, const Summary& s) {
    std::printf("  %-16s %3zu clicks  mean %+7.1f ms  worst %6.1f ms  range %+7.1f .. %+7.1f ms\n", name, s.count,
                s.mean, s.worst, s.low, s.high);
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--scene") == 0) {
        return argc > 3 ? runScene(std::atoi(argv[2]), std::atoi(argv[3])) : 1;
    }
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 3;
    const int seconds = argc > 2 ? std::max(6, std::atoi(argv[2])) : 12;
    const auto size = ov::bench::screenToRecord();
    if (!size) return 0;
    if (!std::getenv("PULSE_SERVER") && pactl("info").empty()) {
        std::puts("skipped: no PulseAudio server");
        return 0;
    }
    const auto [width, height] = *size;
    const auto folder = fs::temp_directory_path() / ("ov-bench-av-" + std::to_string(getpid()));
    fs::create_directories(folder);
    QApplication app(argc, argv);

    {
        Modules modules;
        if (!modules.load("module-null-sink sink_name=" + clickSink + " rate=48000") ||
            !modules.load("module-remap-source master=" + clickSink + ".monitor source_name=" + microphone)) {
            return 1;
        }
        const pid_t scene = ov::bench::spawn(
            std::vector<std::string>{"/proc/self/exe", "--scene", std::to_string(width), std::to_string(height)});
        std::this_thread::sleep_for(std::chrono::seconds(1));

        std::printf("%dx%d screen at 30 fps, %d s a recording, a flash and a click every %lld ms\n", width, height,
                    seconds, static_cast<long long>(flashEvery.count()));
        std::vector<double> mine, peer;
        for (int round = 0; round < rounds; ++round) {
            const fs::path dir = folder / ("round" + std::to_string(round));
            fs::create_directories(dir);
            std::vector<double> a, b;
            for (int side = 0; side < 2; ++side) {
                if ((side == 0) == (round % 2 == 0)) {
                    if (const auto file = recordWithScreenRecorder(seconds, dir)) a = offsets(*file);
                } else {
                    if (const auto file = recordWithFfmpeg(seconds, width, height, dir)) b = offsets(*file);
                }
            }
            std::printf("round %d (%s first)\n", round + 1, round % 2 == 0 ? "ScreenRecorder" : "ffmpeg CLI");
            print("ScreenRecorder", summarise(a));
            print("ffmpeg CLI", summarise(b));
            mine.insert(mine.end(), a.begin(), a.end());
            peer.insert(peer.end(), b.begin(), b.end());
            if (!std::getenv("OV_BENCH_KEEP")) fs::remove_all(dir);
        }
        const auto m = summarise(mine);
        const auto p = summarise(peer);
        std::printf("all rounds\n");
        print("ScreenRecorder", m);
        print("ffmpeg CLI", p);
        std::printf("  ratio ScreenRecorder/ffmpeg: |mean| %.2f  worst %.2f\n",
                    std::abs(p.mean) > 0 ? std::abs(m.mean) / std::abs(p.mean) : 0.0,
                    p.worst > 0 ? m.worst / p.worst : 0.0);
        kill(scene, SIGTERM);
        waitpid(scene, nullptr, 0);
    }
    if (!std::getenv("OV_BENCH_KEEP")) fs::remove_all(folder);
    return 0;
}
