// Chunk switches and the joined copy: a recording of synthetic 1080p30 noise with a 48 kHz tone
// through the chunked movie writer and the project's join, beside the ffmpeg command line
// cutting the same frames into segments of the same length (its segment muxer, one encoder)
// that are then joined the same way.
//
//   ov_bench_chunk_boundaries [seconds]   (default 60)
//
// Prints, for each: the writer queue's longest stall at a switch, the video rate in the first
// second of each chunk against the target rate, and for the joined copy at every boundary the
// step between the two video frames beside the frame interval and the gap (or overlap) between
// the two sound packets, and the decoded sound's length beside the time line.

#include "BenchSupport.h"
#include "capture/FFmpegHelper.h"
#include "capture/MovieWriter.h"
#include "platform/media/SyntheticMedia.h"
#include "platform/system/Process.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
extern char** environ;
}

namespace {

using ov::bench::loadAverage;
using ov::bench::median;

namespace fs = std::filesystem;
namespace syn = ov::platform::synthetic;
using ov::platform::MediaTime;
using ov::platform::MediaType;
using Clock = std::chrono::steady_clock;

constexpr int width = 1920;
constexpr int height = 1080;
constexpr int fps = 30;
constexpr double targetRate = width * height * 10.1; // the writer's default, bits per second

// ---- Reading files with ffprobe / ffmpeg

struct Packet {
    char type = 'v'; // 'v' or 'a'
    double pts = 0;
    double duration = 0;
    long size = 0;
};

ov::platform::ProcessResult runTool(const std::string& name, const std::vector<std::string>& args) {
    auto tool = ov::platform::Process::findExecutable(name, name + "_path");
    return ov::platform::Process::run(tool.path.value_or(name), args,
                                      {std::chrono::minutes(10), 64 * 1024 * 1024, std::nullopt});
}

// Every packet of the file in file order (per stream: in decoding order).
std::vector<Packet> packets(const fs::path& file) {
    const auto r = runTool("ffprobe", {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time,size",
                                       "-of", "csv=p=0", "file:" + file.string()});
    std::vector<Packet> list;
    std::istringstream lines(r.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, pts, duration, size;
        std::getline(fields, type, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, size, ',');
        if (type.empty() || pts.empty() || pts == "N/A") {
            continue;
        }
        list.push_back({type[0], std::stod(pts), duration.empty() || duration == "N/A" ? 0 : std::stod(duration),
                        std::stol(size)});
    }
    return list;
}

// Seconds of sound the joined file decodes to, and whatever the decoder complained about.
std::pair<double, std::string> decodedSound(const fs::path& file, int rate) {
    const auto pcm = file.parent_path() / "sound.raw";
    const auto r = runTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "file:" + file.string(), "-map", "0:a",
                                      "-ac", "1", "-f", "s16le", "file:" + pcm.string()});
    std::error_code ec;
    const auto bytes = fs::file_size(pcm, ec);
    fs::remove(pcm, ec);
    return {ec ? 0.0 : static_cast<double>(bytes) / 2.0 / rate,
            r.succeeded() ? r.standardError : r.describeFailure("ffmpeg")};
}

// ---- Figures of one run

struct Figures {
    int chunks = 0;
    double stallMs = -1;          // longest writer-queue stall at a switch (writer only)
    double firstChunkRate = 0;    // first second of the first chunk, times the target
    double laterChunkRateMax = 0; // first second of the later chunks, times the target: largest
    double laterChunkRateMedian = 0;
    double wholeRate = 0;        // the whole recording, times the target
    double videoStepMaxMs = 0;   // largest |step - frame interval| at a boundary
    int videoStepsOverFrame = 0; // boundaries where the step is off by a frame interval or more
    double audioGapMinMs = 0;    // most negative gap (overlap) at a boundary
    double audioGapMaxMs = 0;
    int audioGapsOver1ms = 0; // boundaries where |gap| > 1 ms
    double soundMinusTimelineMs = 0;
    std::string soundDecodeErrors;
    double joinSeconds = 0;
    bool joined = false;
};

// Chunk facts (rates) and the joined copy's boundaries.
void measure(const std::vector<fs::path>& files, const fs::path& movies, Figures& f) {
    f.chunks = static_cast<int>(files.size());
    std::vector<double> later;
    std::vector<std::size_t> videoCounts, audioCounts;
    std::vector<double> audioLead; // first sound packet's time minus first frame's time, per chunk
    long totalBits = 0;
    double totalSeconds = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto list = packets(files[i]);
        long firstSecondBits = 0;
        double firstPts = -1, lastEnd = 0;
        std::size_t v = 0, a = 0;
        double firstAudio = 0;
        for (const auto& p : list) {
            if (p.type == 'a') {
                firstAudio = a == 0 ? p.pts : firstAudio;
                ++a;
                continue;
            }
            ++v;
            if (firstPts < 0) {
                firstPts = p.pts;
            }
            if (p.pts - firstPts < 1.0) {
                firstSecondBits += p.size * 8;
            }
            totalBits += p.size * 8;
            lastEnd = std::max(lastEnd, p.pts + p.duration);
        }
        totalSeconds += lastEnd - std::max(firstPts, 0.0);
        videoCounts.push_back(v);
        audioCounts.push_back(a);
        audioLead.push_back(firstAudio - firstPts);
        const double rate = static_cast<double>(firstSecondBits) / targetRate;
        if (i == 0) {
            f.firstChunkRate = rate;
        } else if (i + 1 < files.size()) { // the last chunk may be shorter than a second
            later.push_back(rate);
        }
    }
    f.laterChunkRateMax = later.empty() ? 0 : *std::max_element(later.begin(), later.end());
    f.laterChunkRateMedian = median(later);
    f.wholeRate = totalSeconds > 0 ? static_cast<double>(totalBits) / totalSeconds / targetRate : 0;

    std::vector<ov::JoinChunk> chunks;
    for (std::size_t i = 0; i < files.size(); ++i) {
        chunks.push_back({files[i], static_cast<std::int16_t>(i + 1), std::nullopt});
    }
    ov::FFmpegHelper helper;
    const auto t0 = Clock::now();
    const auto result = helper.mergeChunks({files.front().parent_path(), chunks, movies});
    f.joinSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!result.succeeded()) {
        std::fprintf(stderr, "join failed: %s\n", result.message.c_str());
        return;
    }
    f.joined = true;
    const auto joined = *result.concatenatedVideoURL;
    const auto list = packets(joined);
    std::vector<Packet> video, audio;
    for (const auto& p : list) {
        (p.type == 'v' ? video : audio).push_back(p);
    }
    // The sound of a chunk belongs at its own offset from the chunk's first frame. An MP4 track
    // has no holes, so a gap or an overlap at a boundary shows as the next chunk's sound starting
    // later or earlier than that: its step against the previous boundary is the boundary's gap.
    if (video.empty() || audio.empty()) {
        return;
    }
    double offset = audio[0].pts - (video[0].pts + audioLead[0]);
    std::size_t vEnd = 0, aEnd = 0;
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
        vEnd += videoCounts[i];
        aEnd += audioCounts[i];
        if (vEnd > 0 && vEnd < video.size()) {
            const double error = (video[vEnd].pts - video[vEnd - 1].pts - 1.0 / fps) * 1000.0;
            f.videoStepMaxMs = std::max(f.videoStepMaxMs, std::fabs(error));
            f.videoStepsOverFrame += std::fabs(error) >= 1000.0 / fps - 0.5 ? 1 : 0;
        }
        if (aEnd > 0 && aEnd < audio.size() && vEnd < video.size()) {
            const double next = audio[aEnd].pts - (video[vEnd].pts + audioLead[i + 1]);
            const double gap = (next - offset) * 1000.0;
            offset = next;
            f.audioGapMinMs = std::min(f.audioGapMinMs, gap);
            f.audioGapMaxMs = std::max(f.audioGapMaxMs, gap);
            f.audioGapsOver1ms += std::fabs(gap) > 1.0 ? 1 : 0;
        }
    }
    const auto [sound, errors] = decodedSound(joined, 44100);
    f.soundMinusTimelineMs = (sound - result.durationSeconds) * 1000.0;
    f.soundDecodeErrors = errors;
    fs::remove(joined);
}

// ---- The movie writer

class Delegate final : public ov::MovieWriterDelegate {
public:
    std::mutex mutex;
    std::vector<fs::path> chunks;
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    void movieWriterDidStartRecording() override { started = true; }
    void movieWriterDidFinish(const fs::path&) override { ended = true; }
    void movieWriterDidFinishChunk(const fs::path& url, bool isLast) override {
        std::lock_guard lock(mutex);
        chunks.push_back(url);
        ended = ended || isLast;
    }
    void movieWriterDidFail(const ov::platform::MediaError& e) override {
        std::fprintf(stderr, "writer failed: %s\n", e.failureReason.c_str());
        ended = true;
    }
    bool canAllowChunkedRecording() const override { return true; }
    std::optional<ov::SessionQuality> sessionQuality() const override { return std::nullopt; }
};

ov::platform::SampleBufferRef sound(int frame) {
    const int perFrame = 48000 / fps;
    return syn::tone(440, 48000, 2, syn::SampleFormat::fltp, static_cast<std::int64_t>(frame) * perFrame, perFrame,
                     MediaTime(static_cast<std::int64_t>(frame) * perFrame, 48000));
}

std::vector<fs::path> runWriter(const std::vector<ov::platform::SampleBufferRef>& pool, int frames, const fs::path& dir,
                                Figures& f) {
    auto delegate = std::make_shared<Delegate>();
    auto writer = ov::MovieWriter::make(dir, delegate);
    writer->writerQueue().sync([&] {
        writer->videoFormatDescription = pool[0]->formatDescription();
        writer->videoCompressionSettings = ov::platform::VideoSettings{};
        writer->audioFormatDescription = sound(0)->formatDescription();
        writer->audioCompressionSettings = ov::platform::AudioSettings{};
    });
    writer->switchToQueuedWriter();
    {
        ov::platform::RecursiveLockGuard guard(writer->lock());
        writer->setStatus(ov::MovieWriter::Status::recording());
    }
    while (!writer->isRecording()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < frames; ++i) {
        while (writer->pendingBufferCount() >= 8) { // as fast as the writer takes them, none dropped
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        writer->append(
            pool[static_cast<std::size_t>(i) % pool.size()]->copyWithNewTiming(MediaTime(i, fps), MediaTime(1, fps)),
            MediaType::video);
        writer->append(sound(i), MediaType::audio);
    }
    writer->writerQueue().async([w = writer.get()] {
        w->didFinishChunkedRecording = true;
        w->rotateChunk();
    });
    while (!delegate->ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    f.stallMs = std::chrono::duration<double, std::milli>(writer->statistics().longestRotation).count();
    std::lock_guard lock(delegate->mutex);
    return delegate->chunks;
}

// ---- The ffmpeg command line: one encoder, its segment muxer cutting at forced key frames

std::vector<fs::path> runFfmpegSegments(const std::vector<ov::platform::SampleBufferRef>& pool, int frames,
                                        double segmentSeconds, const fs::path& dir) {
    std::vector<std::vector<std::uint8_t>> raw;
    for (const auto& b : pool) {
        raw.push_back(syn::packedPicture(*b));
    }
    const std::string segment = std::to_string(segmentSeconds);
    std::vector<std::string> args =
        ov::bench::peerEncoderArguments(width, height, fps, static_cast<double>(frames) / fps, targetRate);
    args.insert(args.end(),
                {"-force_key_frames", "expr:gte(t,n_forced*" + segment + ")", "-f", "segment", "-segment_time", segment,
                 "-segment_format", "mp4", "-reset_timestamps", "1", (dir / "segment-%02d.mp4").string()});
    if (!ov::bench::feedFfmpeg(args, raw, frames)) {
        return {};
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() == ".mp4") {
            files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

void row(const char* what, const std::string& writer, const std::string& peer) {
    std::printf("%-44s %-26s %s\n", what, writer.c_str(), peer.c_str());
}

std::string fmt(const char* format, double a, double b = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(4, std::atoi(argv[1])) : 60;
    const int frames = seconds * fps;
    std::vector<ov::platform::SampleBufferRef> pool;
    for (std::uint32_t i = 0; i < 8; ++i) {
        pool.push_back(syn::videoFrame(width, height, syn::PixelFormat::bgr0, i, MediaTime::zero(), MediaTime(1, fps)));
    }
    const auto root = fs::temp_directory_path() / ("ov-bench-boundaries-" + std::to_string(getpid()));
    fs::create_directories(root / "writer");
    fs::create_directories(root / "ffmpeg");
    const double loadBefore = loadAverage();

    Figures mine;
    const auto chunks = runWriter(pool, frames, root / "writer", mine);
    if (chunks.empty()) {
        return 1;
    }
    measure(chunks, root / "Movies", mine);
    Figures peer;
    const auto segments =
        runFfmpegSegments(pool, frames, static_cast<double>(seconds) / chunks.size(), root / "ffmpeg");
    if (!segments.empty()) {
        measure(segments, root / "Movies", peer);
    }
    fs::remove_all(root);

    std::printf("%d s of %dx%d@%d noise + 48 kHz tone, target %.1f Mbit/s; load average %.1f -> %.1f (8 cores)\n",
                seconds, width, height, fps, targetRate / 1e6, loadBefore, loadAverage());
    row("", "MovieWriter", "ffmpeg segment muxer");
    row("chunks", fmt("%.0f", mine.chunks), fmt("%.0f", peer.chunks));
    row("longest writer-queue stall at a switch", fmt("%.2f ms", mine.stallMs), "-");
    row("rate, first second of chunk 1 / target", fmt("%.2f", mine.firstChunkRate), fmt("%.2f", peer.firstChunkRate));
    row("rate, first second of later chunks / target",
        fmt("max %.2f, median %.2f", mine.laterChunkRateMax, mine.laterChunkRateMedian),
        fmt("max %.2f, median %.2f", peer.laterChunkRateMax, peer.laterChunkRateMedian));
    row("rate, whole recording / target", fmt("%.2f", mine.wholeRate), fmt("%.2f", peer.wholeRate));
    row("joined: |video step - frame interval|, max", fmt("%.2f ms", mine.videoStepMaxMs),
        fmt("%.2f ms", peer.videoStepMaxMs));
    row("joined: boundaries with a step off by a frame", fmt("%.0f", mine.videoStepsOverFrame),
        fmt("%.0f", peer.videoStepsOverFrame));
    row("joined: sound gap at a boundary, min..max", fmt("%+.2f..%+.2f ms", mine.audioGapMinMs, mine.audioGapMaxMs),
        fmt("%+.2f..%+.2f ms", peer.audioGapMinMs, peer.audioGapMaxMs));
    row("joined: boundaries with |sound gap| > 1 ms", fmt("%.0f", mine.audioGapsOver1ms),
        fmt("%.0f", peer.audioGapsOver1ms));
    row("joined: decoded sound - time line", fmt("%+.1f ms", mine.soundMinusTimelineMs),
        fmt("%+.1f ms", peer.soundMinusTimelineMs));
    row("joined: sound decodes cleanly", mine.soundDecodeErrors.empty() ? "yes" : "NO",
        peer.soundDecodeErrors.empty() ? "yes" : "NO");
    row("join (probe, copy, verify)", fmt("%.2f s", mine.joinSeconds), fmt("%.2f s", peer.joinSeconds));
    if (!mine.soundDecodeErrors.empty()) {
        std::printf("writer's joined sound: %s\n", mine.soundDecodeErrors.c_str());
    }
    return 0;
}
