// A long soak of chunk switches: the movie writer cut into tiny chunks (a switch every few
// frames) for thousands of switches, with and without sound, while one core is kept busy. The
// pictures come as a screen grabber under load delivers them: mostly a frame interval apart,
// a third of them a fraction of a millisecond to 3 ms after the one before. Each round runs in
// a child process, so a round that aborts (as FFmpeg's muxer once did at a switch) is counted,
// not the end of the benchmark. Every chunk written is read back (tracks, length).
//
//   ov_bench_chunk_soak [switches per round] [rounds per kind]   (defaults 2000, 2)

#include "BenchSupport.h"
#include "capture/MovieWriter.h"
#include "platform/media/MovieFile.h"
#include "platform/media/SyntheticMedia.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

namespace fs = std::filesystem;
namespace syn = ov::platform::synthetic;
using ov::platform::MediaTime;
using ov::platform::MediaType;
using Clock = std::chrono::steady_clock;

namespace {

// The writer's callbacks only raise counters and flags here, and `round` polls them from its own
// thread, which is why they are atomic. The failure text is stored before `failed` is set, so
// whoever sees the flag finds the text in place.
class Delegate final : public ov::MovieWriterDelegate {
public:
    void movieWriterDidStartRecording() override { started = true; }
    void movieWriterDidFinish(const fs::path&) override {}
    // The last chunk is counted too, and counted before `last` is set, so a reader that sees
    // `last` has the full number.
    void movieWriterDidFinishChunk(const fs::path&, bool isLast) override {
        ++chunks;
        if (isLast) last = true;
    }
    void movieWriterDidFail(const ov::platform::MediaError& error) override {
        std::lock_guard lock(mutex);
        failure = error.localizedDescription + ": " + error.detail;
        failed = true;
    }
    bool canAllowChunkedRecording() const override { return true; }
    std::optional<ov::SessionQuality> sessionQuality() const override { return std::nullopt; }

    std::atomic<bool> started{false}, last{false}, failed{false};
    std::atomic<int> chunks{0};
    std::mutex mutex;
    std::string failure;
};

// Asks `done` before looking at the clock, so a condition that already holds costs no sleep and
// wins even past the limit. False means the time ran out.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// One round in this process: returns 0 when every switch kept the recording going and every
// chunk reads back whole; prints its figures.
int round(bool sound, int switches, unsigned seed) {
    std::atomic<bool> stop{false};
    // The volatile counter keeps the loop from being optimised away.
    std::thread busy([&] {
        volatile std::uint64_t n = 0;
        while (!stop.load(std::memory_order_relaxed)) n = n + 1;
    });
    // Each round has a process id of its own, hence its own folder. Clearing it first matters when
    // an id comes round again, since a round ended by a signal never reaches the removal at its
    // end.
    const auto folder = fs::temp_directory_path() / ("ov-soak-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto delegate = std::make_shared<Delegate>();
    auto writer = ov::MovieWriter::make(folder, delegate);
    writer->chunkSize = 6 * 1024;
    constexpr int width = 160, height = 120, rate = 48000, soundBuffer = 960;
    // Whole seconds in nanoseconds, because `tone` divides before it multiplies: 7 * 48000 gives
    // sample 336000 exactly. A fraction of a second here would set sound apart from pictures.
    constexpr std::int64_t clockStart = 7'000'000'000;
    const auto picture = [&](std::int64_t ns, std::uint32_t s) {
        return syn::videoFrame(width, height, syn::PixelFormat::bgr0, s, MediaTime(clockStart + ns, 1'000'000'000),
                               MediaTime(33'333'333, 1'000'000'000));
    };
    const auto tone = [&](std::int64_t sample) {
        return syn::tone(440, rate, 2, syn::SampleFormat::fltp, sample, soundBuffer,
                         MediaTime(clockStart / 1'000'000'000 * rate + sample, rate));
    };
    writer->writerQueue().sync([&] {
        writer->videoFormatDescription = picture(0, 0)->formatDescription();
        writer->videoCompressionSettings = ov::platform::VideoSettings{};
        if (sound) {
            writer->audioFormatDescription = tone(0)->formatDescription();
            writer->audioCompressionSettings = ov::platform::AudioSettings{};
        }
    });
    writer->switchToQueuedWriter();
    {
        ov::platform::RecursiveLockGuard guard(writer->lock());
        writer->setStatus(ov::MovieWriter::Status::recording());
    }
    // Holds the first picture back until the writer records, or ten seconds have gone.
    waitUntil([&] { return writer->isRecording(); }, std::chrono::seconds(10));

    // The same seed gives the same picture times, so round r with sound and round r without follow
    // the same sequence of steps.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> step(1, 100);
    std::int64_t now = 0, samples = 0;
    int frames = 0;
    const auto began = Clock::now();
    while (delegate->chunks.load() < switches && !delegate->failed.load()) {
        // Media time runs free of the wall clock, so the writer's backlog sets the pace: the next
        // picture waits until fewer than six buffers are pending.
        waitUntil([&] { return writer->pendingBufferCount() < 6; }, std::chrono::seconds(60));
        writer->append(picture(now, static_cast<std::uint32_t>(frames)), MediaType::video);
        ++frames;
        const int s = step(random);
        // Draws of 1 to 30 out of 100 give 0.1 to 3 ms (7 gives 0.7 ms), the others a full frame
        // interval.
        now += s <= 30 ? s * 100'000 : 33'333'333;
        // A buffer of 960 samples lasts 20 ms and goes in only once its end is reached. At 33.3 ms
        // the first one fits and the second, ending at 40 ms, waits; at 66.7 ms the second and
        // third follow.
        while (sound && samples * 1'000'000'000 / rate + 20'000'000 <= now) {
            writer->append(tone(samples), MediaType::audio);
            samples += soundBuffer;
        }
    }
    // Flag and rotation go in one task on the writer's queue, flag first, so it already stands
    // when the open chunk is closed.
    writer->writerQueue().async([writer] {
        writer->didFinishChunkedRecording = true;
        writer->rotateChunk();
    });
    // A failure ends the wait as well, so `ended` alone is no success.
    const bool ended =
        waitUntil([&] { return delegate->last.load() || delegate->failed.load(); }, std::chrono::seconds(120));
    const double wall = std::chrono::duration<double>(Clock::now() - began).count();
    // The thread must be joined before `round` returns, as destroying a joinable one terminates
    // the process.
    stop = true;
    busy.join();

    int bad = 0;
    double pictures = 0;
    const int chunks = delegate->chunks.load();
    for (int n = 1; n <= chunks; ++n) {
        const auto info = ov::platform::inspectMovieFile(folder / ov::MovieWriter::chunkFileName(n));
        const auto* video = info.first(MediaType::video);
        // With sound a chunk must have a sound track, without sound it must have none. A bad chunk
        // adds no seconds, so the total falls short too.
        if (!info.ok() || !video || (info.first(MediaType::audio) != nullptr) != sound) {
            ++bad;
            continue;
        }
        pictures += video->endSeconds();
    }
    std::printf(
        "  %s: %d switches in %.1f s (%.0f a second), %d frames, %d chunks unreadable, pictures %.3f s of "
        "%.3f s recorded%s%s\n",
        sound ? "with sound" : "without sound", chunks - 1, wall, (chunks - 1) / wall, frames, bad, pictures,
        static_cast<double>(now) / 1e9, ended ? "" : ", never ended",
        delegate->failed ? (", failed: " + delegate->failure).c_str() : "");
    std::fflush(stdout);
    fs::remove_all(folder);
    // The 0.1 s covers the whole round, not each chunk: four full-interval pictures lost over
    // thousands of switches, 133 ms, already fail it.
    return ended && !delegate->failed && bad == 0 && std::abs(pictures - static_cast<double>(now) / 1e9) < 0.1 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const int switches = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    std::printf(
        "chunk switch soak: %d switches a round, %d rounds each with and without sound, one core busy, "
        "load average %.1f\n",
        switches, rounds, ov::bench::loadAverage());
    int aborted = 0, failed = 0, total = 0;
    for (int r = 0; r < rounds; ++r) {
        for (const bool sound : {true, false}) {
            // Text still buffered at the fork would be copied into the child and printed twice.
            std::fflush(stdout);
            // Forking comes before `round` starts its busy thread, so the parent stays
            // single-threaded. The child leaves by `_exit`, which flushes nothing, hence the flush
            // inside `round`.
            const pid_t child = ::fork();
            if (child == 0) {
                ::_exit(round(sound, switches, 61u + static_cast<unsigned>(r)));
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            ++total;
            // A child ended by a signal has no exit code of its own, so this is asked first and
            // each round lands in one count at most.
            if (WIFSIGNALED(status)) {
                ++aborted;
                std::printf("  %s: ended by signal %d (%s)\n", sound ? "with sound" : "without sound", WTERMSIG(status),
                            strsignal(WTERMSIG(status)));
            } else if (WEXITSTATUS(status) != 0) {
                ++failed;
            }
        }
    }
    std::printf("rounds: %d, ended by a signal: %d, failed a check: %d\n", total, aborted, failed);
    return aborted + failed == 0 ? 0 : 1;
}
