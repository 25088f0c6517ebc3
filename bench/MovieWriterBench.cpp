// Throughput of the movie writer against the ffmpeg command line on the same frames.
//
//   ov_bench_MovieWriterBench [frames]   (default 300 = 10 s of 1080p30)
//
// Writes eight synthetic 1080p BGR0 pictures to a file; both sides take them from it in turn:
// MovieWriter (chunked, as in a recording, with a 48 kHz tone) reads them once into memory, and
// `ffmpeg` with the same codec settings reads the file round and round (from the page cache, no
// pipe written on the same cores). Prints
// frames per second, CPU seconds per frame, the bytes written, their ratios and the writer
// queue's longest stall at a chunk switch.

#include "BenchSupport.h"
#include "capture/MovieWriter.h"
#include "platform/media/SyntheticMedia.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" {
#include <libavutil/frame.h>
extern char** environ;
}

namespace {

using ov::platform::MediaTime;
using ov::platform::MediaType;
namespace syn = ov::platform::synthetic;
using Clock = std::chrono::steady_clock;

// The picture file has no header, so its writer, readPictures and ffmpeg's rawvideo input must all
// agree on this size: 1920 x 1080 x 4 = 8,294,400 bytes a picture.
constexpr int width = 1920;
constexpr int height = 1080;

using ov::bench::cpuSeconds;

// Turns the writer's callbacks into flags that runMovieWriter polls. They are atomic because that
// thread sleeps between polls and runs no events, so the callbacks have to arrive on another
// thread.
class Delegate final : public ov::MovieWriterDelegate {
public:
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<int> chunks{0};
    void movieWriterDidStartRecording() override { started = true; }
    void movieWriterDidFinish(const std::filesystem::path&) override { ended = true; }
    void movieWriterDidFinishChunk(const std::filesystem::path&, bool isLast) override {
        ++chunks;
        // Once true it stays true: a chunk that is not the last cannot clear an end already
        // reported.
        ended = ended || isLast;
    }
    void movieWriterDidFail(const ov::platform::MediaError& e) override {
        std::fprintf(stderr, "writer failed: %s\n", e.failureReason.c_str());
        // A failure counts as an end too, or the wait for `ended` in runMovieWriter would never
        // return.
        ended = true;
    }
    bool canAllowChunkedRecording() const override { return true; }
    std::optional<ov::SessionQuality> sessionQuality() const override { return std::nullopt; }
};

struct Result {
    double wall = 0;
    double cpu = 0;
};

// Feeds `frames` pictures and their sound to a chunked MovieWriter and measures from the first
// append until the last chunk is reported. `pool` must not be empty: its first picture supplies
// the format and the index is taken modulo its size.
Result runMovieWriter(const std::vector<ov::platform::SampleBufferRef>& pool, int frames,
                      const std::filesystem::path& dir, ov::MovieWriter::Statistics& stats, int& chunks) {
    auto delegate = std::make_shared<Delegate>();
    auto writer = ov::MovieWriter::make(dir, delegate);
    auto sound = [](int i) {
        // One picture lasts 48000 / 30 = 1600 samples, so sound and picture stay in step: block 30
        // starts at sample 48000, which is exactly one second.
        return syn::tone(440, 48000, 2, syn::SampleFormat::fltp, i * 1600, 1600, MediaTime(i, 30));
    };
    // Because sync waits, the formats and settings are all in place before switchToQueuedWriter is
    // called.
    writer->writerQueue().sync([&] {
        writer->videoFormatDescription = pool[0]->formatDescription();
        writer->videoCompressionSettings = ov::platform::VideoSettings{};
        writer->audioFormatDescription = sound(0)->formatDescription();
        writer->audioCompressionSettings = ov::platform::AudioSettings{};
    });
    writer->switchToQueuedWriter();
    {
        // The inner scope releases the lock before the polling below starts.
        ov::platform::RecursiveLockGuard guard(writer->lock());
        writer->setStatus(ov::MovieWriter::Status::recording());
    }
    // The clocks start only after this wait, which keeps the writer's set-up out of the figures.
    while (!writer->isRecording()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const auto t0 = Clock::now();
    for (int i = 0; i < frames; ++i) {
        // As fast as the writer takes them, below the backlog at which it starts leaving frames
        // out (pictures and sound both count here).
        while (writer->pendingBufferCount() >= 4) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // The pool's pictures all carry time zero, so each use gets a copy with its own time: with
        // eight pictures, frame 9 is picture 1 again, at 9/30 = 0.3 s.
        writer->append(
            pool[static_cast<std::size_t>(i) % pool.size()]->copyWithNewTiming(MediaTime(i, 30), MediaTime(1, 30)),
            MediaType::video);
        writer->append(sound(i), MediaType::audio);
    }
    // Ends the recording from the writer's own queue. The flag is set first so that it already
    // holds when rotateChunk runs.
    writer->writerQueue().async([w = writer.get()] {
        w->didFinishChunkedRecording = true;
        w->rotateChunk();
    });
    while (!delegate->ended) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The CPU time is that of the whole process, so making the tone and retiming the pictures
    // count as well.
    Result r{std::chrono::duration<double>(Clock::now() - t0).count(), cpuSeconds(RUSAGE_SELF) - cpu0};
    stats = writer->statistics();
    chunks = delegate->chunks;
    return r;
}

// Encodes the same number of frames with ffmpeg: 300 frames become 300 / 30.0 = 10 s, at 1920 x
// 1080 x 10.1, about 20.9 Mbit/s. Its wall time includes starting the process. All zeros when
// ffmpeg cannot be started.
Result runFfmpeg(const std::filesystem::path& pictures, int frames, const std::filesystem::path& out) {
    std::vector<std::string> args =
        ov::bench::peerEncoderArguments(width, height, 30, frames / 30.0, width * height * 10.1, pictures.string());
    // ffmpeg applies output options to the file named after them, so the path has to come last.
    args.insert(args.end(), {"-qmax", "51", out.string()});
    const auto run = ov::bench::runFfmpeg(args);
    return run ? Result{run->wallSeconds, run->cpuSeconds} : Result{};
}

// The pictures of `file` (packed BGR0 rows, one picture after another) as capture buffers.
std::vector<ov::platform::SampleBufferRef> readPictures(const std::filesystem::path& file) {
    std::vector<ov::platform::SampleBufferRef> pool;
    std::ifstream in(file, std::ios::binary);
    AVFrame* frame = av_frame_alloc();
    while (in) {
        // Set again for each picture, since av_frame_unref below resets these fields.
        frame->format = AV_PIX_FMT_BGR0;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 32) < 0) {
            break;
        }
        bool whole = true;
        for (int y = 0; y < height && whole; ++y) {
            // Read row by row because a row in the frame may be padded beyond its width x 4 = 7680
            // bytes, while the file's rows are packed.
            whole = static_cast<bool>(
                in.read(reinterpret_cast<char*>(frame->data[0] + y * frame->linesize[0]), std::streamsize{width} * 4));
        }
        // The stream only notices its end when a read fails, so one extra pass begins after the
        // last picture; its incomplete frame is dropped here.
        if (whole) {
            pool.push_back(
                ov::platform::SampleBuffer::make(frame, MediaType::video, MediaTime::zero(), MediaTime(1, 30)));
        }
        av_frame_unref(frame);
    }
    av_frame_free(&frame);
    return pool;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0 and so becomes the minimum of 30 frames.
    const int frames = argc > 1 ? std::max(30, std::atoi(argv[1])) : 300;
    // The process id keeps runs at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("ov-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto pictures = dir / "pictures.bgr0";
    {
        // The stream closes at the end of this scope, so the file is complete before readPictures
        // opens it.
        std::ofstream out(pictures, std::ios::binary);
        for (std::uint32_t i = 0; i < 8; ++i) {
            const auto bytes = syn::packedPicture(
                *syn::videoFrame(width, height, syn::PixelFormat::bgr0, i, MediaTime::zero(), MediaTime(1, 30)));
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
    }
    const auto pool = readPictures(pictures);

    ov::MovieWriter::Statistics stats;
    int chunks = 0;
    const Result mw = runMovieWriter(pool, frames, dir, stats, chunks);
    const Result ff = runFfmpeg(pictures, frames, dir / "ffmpeg.mp4");
    std::uintmax_t chunkBytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // The chunks share the folder with ffmpeg's result, which is left out of their sum.
        if (e.path().extension() == ".mp4" && e.path().filename() != "ffmpeg.mp4") {
            chunkBytes += e.file_size();
        }
    }
    const auto ffmpegBytes =
        std::filesystem::exists(dir / "ffmpeg.mp4") ? std::filesystem::file_size(dir / "ffmpeg.mp4") : 0;
    std::filesystem::remove_all(dir);

    std::printf("frames: %d of 1080p30 BGR0 + 48 kHz stereo tone -> H.264 %s + AAC\n", frames, "veryfast");
    std::printf("MovieWriter: %.1f fps, %.4f CPU s/frame, %d chunks, %llu dropped\n", frames / mw.wall, mw.cpu / frames,
                chunks, static_cast<unsigned long long>(stats.droppedBuffers));
    std::printf("ffmpeg CLI : %.1f fps, %.4f CPU s/frame\n", frames / ff.wall, ff.cpu / frames);
    std::printf("bytes: MovieWriter chunks %.1f MB, ffmpeg file %.1f MB\n", static_cast<double>(chunkBytes) / 1e6,
                static_cast<double>(ffmpegBytes) / 1e6);
    // Above 1 the writer is faster, or uses more CPU or bytes: 150 against 120 fps gives 1.25.
    // Without an ffmpeg file the byte ratio prints as 0.
    std::printf("ratio MovieWriter/ffmpeg: fps %.2f, CPU per frame %.2f, bytes %.2f\n",
                (frames / mw.wall) / (frames / ff.wall), (mw.cpu / frames) / (ff.cpu / frames),
                ffmpegBytes > 0 ? static_cast<double>(chunkBytes) / static_cast<double>(ffmpegBytes) : 0.0);
    std::printf("longest writer-queue stall at a chunk switch: %.1f ms\n",
                std::chrono::duration<double, std::milli>(stats.longestRotation).count());
    return 0;
}
