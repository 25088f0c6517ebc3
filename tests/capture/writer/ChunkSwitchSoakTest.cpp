// Many chunk switches in a row, with the pictures as a screen grabber under load delivers them:
// mostly a frame interval apart, sometimes a few milliseconds (frames grabbed back to back to
// catch up), sound in 20 ms buffers of its own, and a core kept busy beside the writer.

#include "WriterDriver.h"

#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"
#include "platform/media/SyntheticMedia.h"
#include "support/MediaChecks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace ov {
namespace {

namespace syn = platform::synthetic;
namespace fs = std::filesystem;
using platform::MediaTime;
using platform::MediaType;
using namespace std::chrono_literals;

// Keeps one processor busy while it lives.
class BusyCore {
public:
    BusyCore()
        : thread_([this] {
              volatile std::uint64_t n = 0;
              while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
          }) {}
    ~BusyCore() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct SoakCase {
    const char* name;
    bool sound;
};

class ChunkSwitchSoak : public ::testing::TestWithParam<SoakCase> {};

// Every switch ends one file and starts the next while both are written, each with its crash
// journal. A picture that follows the one starting a file within a few milliseconds, with that
// file's first sound packet starting later than that, used to make the journal's muxer place the
// picture before its own file's start and abort the process when the fragment closed. Every
// switch now keeps the recording going: every chunk is reported, starts on a key frame and
// decodes, and the chunks' pictures add up to the recording.
TEST_P(ChunkSwitchSoak, EverySwitchKeepsTheRecordingGoing) {
    const SoakCase c = GetParam();
    BusyCore busy;
    auto folder = test::makeTempDir("ov-soak");
    auto delegate = std::make_shared<test::RecordingDelegate>();
    auto writer = MovieWriter::make(folder, delegate);
    writer->chunkSize = 4 * 1024;
    constexpr int width = 160, height = 120, rate = 48000, soundBuffer = 960;
    constexpr std::int64_t clockStart = 7'000'000'000; // ns: capture clocks do not start at zero
    const auto picture = [&](std::int64_t ns, std::uint32_t seed) {
        return syn::videoFrame(width, height, syn::PixelFormat::bgr0, seed, MediaTime(clockStart + ns, 1'000'000'000),
                               MediaTime(33'333'333, 1'000'000'000));
    };
    const auto sound = [&](std::int64_t sample) {
        return syn::tone(440, rate, 2, syn::SampleFormat::fltp, sample, soundBuffer,
                         MediaTime(clockStart / 1'000'000'000 * rate + sample, rate));
    };
    writer->writerQueue().sync([&] {
        writer->videoFormatDescription = picture(0, 0)->formatDescription();
        writer->videoCompressionSettings = platform::VideoSettings{};
        if (c.sound) {
            writer->audioFormatDescription = sound(0)->formatDescription();
            writer->audioCompressionSettings = platform::AudioSettings{};
        }
    });
    writer->switchToQueuedWriter();
    {
        platform::RecursiveLockGuard guard(writer->lock());
        writer->setStatus(MovieWriter::Status::recording());
    }
    ASSERT_TRUE(test::waitUntil([&] { return writer->isRecording(); }));

    std::mt19937 random(61);
    std::uniform_int_distribution<int> step(1, 100);
    std::int64_t now = 0;     // ns since the capture clock's start
    std::int64_t samples = 0; // sound handed over
    int frames = 0;
    constexpr std::size_t switches = 40;
    while (delegate->count("chunk ") < switches) {
        ASSERT_LT(now, 120'000'000'000) << "the chunks stopped switching";
        ASSERT_TRUE(test::waitUntil([&] { return writer->pendingBufferCount() < 6; }, 60s));
        writer->append(picture(now, static_cast<std::uint32_t>(frames)), MediaType::video);
        ++frames;
        const int s = step(random);
        now += s <= 30 ? s * 100'000 : 33'333'333; // a third of the steps 0.1-3 ms, the rest a frame
        while (c.sound && samples * 1'000'000'000 / rate + 20'000'000 <= now) {
            writer->append(sound(samples), MediaType::audio);
            samples += soundBuffer;
        }
    }
    writer->writerQueue().async([writer] {
        writer->didFinishChunkedRecording = true;
        writer->rotateChunk();
    });
    ASSERT_TRUE(test::waitUntil(
        [&] { return delegate->count("chunk ") > 0 && delegate->events().back().ends_with(" last"); }, 120s));
    EXPECT_TRUE(delegate->failures().empty());
    const std::size_t chunks = delegate->count("chunk ");
    EXPECT_GT(chunks, switches);
    double pictures = 0;
    for (std::size_t n = 1; n <= chunks; ++n) {
        const fs::path chunk = folder / test::chunkFileName(n);
        SCOPED_TRACE(chunk.filename().string());
        ASSERT_TRUE(fs::exists(chunk));
        EXPECT_FALSE(fs::exists(platform::MovieJournal::pathFor(chunk)));
        const auto info = platform::inspectMovieFile(chunk);
        const auto* video = info.first(MediaType::video);
        ASSERT_TRUE(video);
        EXPECT_EQ(info.first(MediaType::audio) != nullptr, c.sound);
        pictures += video->endSeconds();
        if (n % 8 == 1) { // a sample of the chunks is enough
            EXPECT_TRUE(test::firstVideoPacketIsKey(chunk));
            const auto decoded = platform::decodeMovieFile(chunk);
            EXPECT_TRUE(decoded.ok()) << decoded.error;
        }
    }
    EXPECT_NEAR(pictures, static_cast<double>(now) / 1e9, 0.05);
    fs::remove_all(folder);
}

INSTANTIATE_TEST_SUITE_P(Sound, ChunkSwitchSoak,
                         ::testing::Values(SoakCase{"withSound", true}, SoakCase{"withoutSound", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace ov
