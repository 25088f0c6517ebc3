// The start and stop sounds of a recording on the tests' sound server: what reaches the
// speakers (a sink of this test, listened to on its monitor), and that capture begins only once
// the start sound has played.
#include "capture/recording/RecordingFakes.h"
#include "platform/system/Sounds.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long after a sound's end the speakers are still listened to, for a tail of it.
constexpr auto afterTheEnd = 400ms;
// What a sound's end may lie after the moment its end is reported: the sink's own latency.
constexpr auto sinkLatency = 30ms;

std::string shell(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        std::array<char, 256> buffer{};
        while (std::fgets(buffer.data(), int(buffer.size()), pipe)) output += buffer.data();
        ::pclose(pipe);
    }
    return output;
}

// Speakers of this test alone (a null sink), and what reaches them: a reader on the sink's
// monitor notes which samples were loud. The monitor delivers 48 000 samples a second from the
// moment it starts, so sample n was heard at start + n / 48 000; the start is the earliest that
// is consistent with every read (a block can be read late, under load, but never before it was
// heard), so a reader that falls behind does not move what it heard later.
class Speakers {
public:
    static constexpr int rate = 48000;

    Speakers() : name_("ov_sound_test_" + std::to_string(::getpid())) {
        module_ = shell("pactl load-module module-null-sink sink_name=" + name_ + " rate=48000 2>&1");
        while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
        if (module_.empty() || module_.find_first_not_of("0123456789") != std::string::npos) {
            failure_ = "pactl load-module: " + module_;
            module_.clear();
            return;
        }
        pipe_ = ::popen(("exec parec -d " + name_ +
                         ".monitor --raw --format=s16le --rate=48000 --channels=1 --latency-msec=10 2>/dev/null")
                            .c_str(),
                        "r");
        if (pipe_) reader_ = std::thread([this] { read(); });
    }
    ~Speakers() {
        stopping_ = true;
        // parec ends with its stream: unloading the sink ends it.
        if (!module_.empty()) shell("pactl unload-module " + module_);
        if (reader_.joinable()) reader_.join();
        if (pipe_) ::pclose(pipe_);
    }

    bool ready() const { return pipe_ && !module_.empty(); }
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }
    // Waits until the monitor delivers (the reader has seen its first block).
    bool listening() {
        return waitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return samples_ > 0;
            },
            10s);
    }
    // Waits until the reader has taken in everything heard up to `moment`.
    bool caughtUpTo(Clock::time_point moment) {
        return waitUntil(
            [&] {
                std::lock_guard lock(mutex_);
                return samples_ > 0 && at(samples_) >= moment;
            },
            10s);
    }
    std::optional<Clock::time_point> firstHeard() const {
        std::lock_guard lock(mutex_);
        return first_ ? std::optional(at(*first_)) : std::nullopt;
    }
    std::optional<Clock::time_point> lastHeard() const {
        std::lock_guard lock(mutex_);
        return last_ ? std::optional(at(*last_)) : std::nullopt;
    }

private:
    static Clock::duration length(std::int64_t samples) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(samples) / rate));
    }
    Clock::time_point at(std::int64_t sample) const { return start_ + length(sample); }

    void read() {
        std::array<std::int16_t, 480> block{}; // 10 ms
        while (!stopping_) {
            const std::size_t got = std::fread(block.data(), sizeof(std::int16_t), block.size(), pipe_);
            if (got == 0) break;
            const auto now = Clock::now();
            std::lock_guard lock(mutex_);
            for (std::size_t i = 0; i < got; ++i) {
                if (std::abs(block[i]) > 300) {
                    if (!first_) first_ = samples_ + std::int64_t(i);
                    last_ = samples_ + std::int64_t(i);
                }
            }
            samples_ += std::int64_t(got);
            const auto start = now - length(samples_);
            if (samples_ == std::int64_t(got) || start < start_) start_ = start;
        }
    }

    std::string name_;
    std::string module_;
    std::string failure_;
    FILE* pipe_ = nullptr;
    std::thread reader_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::int64_t samples_ = 0;
    Clock::time_point start_;
    std::optional<std::int64_t> first_;
    std::optional<std::int64_t> last_;
};

class StartSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the tests' sound server: run ./test.sh";
        ASSERT_TRUE(speakers.ready()) << "no sink of the test's own: " << speakers.failure();
        ASSERT_TRUE(speakers.listening());
    }

    Speakers speakers;
};

TEST_F(StartSoundTest, TheThemeSoundOrTheApplicationsOwnPlaysBeforeItsEndIsReported) {
    for (const bool theme : {true, false}) {
        Speakers own;
        ASSERT_TRUE(own.ready() && own.listening()) << own.failure();
        platform::Sounds sounds({.desktopTheme = theme, .device = own.name()});
        std::atomic<bool> ended{false};
        std::optional<Clock::time_point> endedAt;
        std::mutex mutex;
        sounds.play(platform::EventSound::recordingStarted, [&] {
            std::lock_guard lock(mutex);
            endedAt = Clock::now();
            ended = true;
        });
        ASSERT_TRUE(waitUntil([&] { return ended.load(); }, 10s)) << theme;
        std::lock_guard lock(mutex);
        ASSERT_TRUE(own.caughtUpTo(*endedAt + afterTheEnd)) << "the speakers' monitor stopped";
        ASSERT_TRUE(own.firstHeard()) << (theme ? "the theme's sound" : "the application's own") << " was not heard";
        EXPECT_LT(*own.firstHeard(), *endedAt) << theme;
        // The end is reported once the whole sound has played, not when it began.
        EXPECT_LT(*own.lastHeard(), *endedAt + sinkLatency) << theme;
    }
    // The application's own sounds are short WAV files, written where the sound server reads them.
    for (auto sound : {platform::EventSound::recordingStarted, platform::EventSound::recordingStopped}) {
        const auto file = platform::Sounds::fallbackFile(sound);
        ASSERT_TRUE(fs::exists(file) || sound == platform::EventSound::recordingStopped);
        const auto wav = platform::Sounds::fallbackWav(sound);
        EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
        const double seconds = double(wav.size() - 44) / (48000 * 2);
        EXPECT_GT(seconds, 0.1);
        EXPECT_LT(seconds, 0.5);
    }
}

TEST_F(StartSoundTest, CaptureBeginsOnlyOnceTheStartSoundHasReachedTheSpeakers) {
    const fs::path root = makeTempDir("ov-start-sound");
    RecordingHarness harness(root);
    PostedNotifications posted(harness.log);
    PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
    PreferenceManager::shared().recordingPreferences.isCamEnabled = false;
    PreferenceManager::shared().advancedPreferences = AdvancedPreferences{};

    platform::Sounds sounds({.desktopTheme = true, .device = speakers.name()});
    auto environment = harness.environment();
    environment.system.playSound = SystemHooks::desktopSounds(sounds);
    // When capture begins: the manager moves to recording right before it starts the recorder.
    std::optional<Clock::time_point> captureBegan;
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::recordingPhaseChanged, platform::ObserverQueue::posting,
        [&](const RecordingPhaseChange& change) {
            if (change.to == RecordingPhase::recording && !captureBegan) captureBegan = Clock::now();
        });
    auto manager = RecordingManager::create(std::move(environment));
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 20s));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(captureBegan);
    ASSERT_TRUE(speakers.caughtUpTo(*captureBegan + afterTheEnd)) << "the speakers' monitor stopped";
    ASSERT_TRUE(speakers.firstHeard()) << "no start sound reached the speakers";
    // The whole start sound lies before the first frame: nothing of it is recorded.
    EXPECT_LT(*speakers.firstHeard(), *captureBegan) << "the sound came before the first frame";
    EXPECT_LT(*speakers.lastHeard(), *captureBegan + sinkLatency) << "the sound still played when capture began";
    EXPECT_LT(harness.log.indexOf("post:Recording did begin"), harness.log.indexOf("recorder:start"));

    // The stop sound plays at the stop.
    const auto heardUntil = *speakers.lastHeard();
    post(NotificationName::startStopRecording, true);
    ASSERT_TRUE(waitUntil([&] { return harness.log.contains("post:Recording did end"); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return speakers.lastHeard() > heardUntil; }, 10s)) << "no stop sound";
    manager.reset();
    spinEventLoop(50ms);
    fs::remove_all(root);
}

TEST(NoSoundServerTest, WithNothingToPlayOnTheRecordingStillStarts) {
    const std::optional<std::string> server =
        std::getenv("PULSE_SERVER") ? std::optional<std::string>(std::getenv("PULSE_SERVER")) : std::nullopt;
    {
        // A sound server that is not there: the sound's end is reported all the same.
        ScopedEnv missing("PULSE_SERVER", "unix:/nonexistent/ov-no-sound");
        platform::Sounds sounds({});
        std::atomic<int> ended{0};
        sounds.play(platform::EventSound::recordingStarted, [&] { ++ended; });
        EXPECT_TRUE(waitUntil([&] { return ended.load() == 1; }, 10s));
        spinEventLoop(100ms);
        EXPECT_EQ(ended.load(), 1) << "once";
    }
    // The later sound tests of this process find the tests' sound server again.
    const char* after = std::getenv("PULSE_SERVER");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt, server);
}

} // namespace
} // namespace ov::test
