#include "platform/media/AudioClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace ov::platform {
namespace {

constexpr std::int64_t ms = 1'000'000;
constexpr int rate = 48'000;
constexpr int samples = 960; // 20 ms

// A device's buffers as they arrive: each one's arrival and what the device says of it.
struct Arrival {
    std::int64_t at;
    std::optional<std::int64_t> takenBefore;
};

// Every buffer's start in ms on the host clock, in the order they went out (a held one goes
// out before the one that decided it).
std::vector<double> startsOf(const std::vector<Arrival>& arrivals) {
    AudioClock clock(rate);
    std::vector<double> starts;
    const auto toMs = [](std::int64_t start) { return static_cast<double>(start) * 1000.0 / rate; };
    for (const auto& arrival : arrivals) {
        const auto placed = clock.place(samples, arrival.at, arrival.takenBefore);
        for (const auto held : placed.heldStarts) starts.push_back(toMs(held));
        if (placed.start) starts.push_back(toMs(*placed.start));
    }
    for (const auto held : clock.flush()) starts.push_back(toMs(held));
    return starts;
}

// Buffers every 20 ms from `from` (ms), `count` of them, the server holding `latency` (ms).
void every20ms(std::vector<Arrival>& out, std::int64_t from, int count, std::optional<std::int64_t> latency) {
    for (int i = 0; i < count; ++i) {
        const std::int64_t at = (from + 20 * i) * ms;
        out.push_back({at, latency ? std::optional<std::int64_t>((20 + *latency) * ms) : std::nullopt});
    }
}

TEST(AudioClock, PlacesBuffersWhereTheirSoundWasTaken) {
    // Steady buffers abut. Once the device's stamps have settled (a second), the count moves
    // back by the server's latency: from then on a buffer starts at its arrival less its length
    // and that latency.
    {
        std::vector<Arrival> arrivals;
        every20ms(arrivals, 1000, 80, 12);
        const auto starts = startsOf(arrivals);
        ASSERT_EQ(starts.size(), 80u);
        EXPECT_NEAR(starts[0], 1000 - 20, 0.01) << "before the latency is known";
        EXPECT_NEAR(starts[79], 1000 + 20 * 79 - 20 - 12, 0.01);
        for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i] - starts[i - 1], 0) << i;
    }
    // A reader held up for 500 ms gets what it missed in a burst: nothing was lost, so the count
    // goes on and nothing lands in a hole.
    {
        std::vector<Arrival> arrivals;
        every20ms(arrivals, 1000, 5, std::nullopt);
        for (int i = 0; i < 26; ++i) arrivals.push_back({(1580 + i) * ms, std::nullopt}); // the burst
        every20ms(arrivals, 1620, 5, std::nullopt);
        const auto starts = startsOf(arrivals);
        ASSERT_EQ(starts.size(), arrivals.size());
        for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 20, 0.01) << i;
    }
    // A source suspended for 3 s: the first sound after it starts where it was taken (at once,
    // within one buffer), not 3 s early where the count would have put it.
    for (const std::optional<std::int64_t> latency : {std::optional<std::int64_t>(8), std::optional<std::int64_t>()}) {
        SCOPED_TRACE(latency ? "with the server's latency" : "without it");
        std::vector<Arrival> arrivals;
        every20ms(arrivals, 1000, 60, latency);
        every20ms(arrivals, 5200, 10, latency);
        const auto starts = startsOf(arrivals);
        ASSERT_EQ(starts.size(), 70u);
        const double taken = 5200 - 20 - latency.value_or(0);
        EXPECT_NEAR(starts[60], taken, 0.01) << "the first buffer after the stall";
        for (std::size_t i = 61; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 20, 0.01);
    }
    // The same stall on a busy machine: the reader, held up as well when the source comes back,
    // gets the first 200 ms after the stall in a burst, then the rest at its pace. The burst
    // closes no gap (its sound was taken after the stall, not missed before it): still a hole,
    // and the sound after it starts where it was taken (the clock used to take the burst for a
    // reader catching up, and put everything after the stall 3 s early).
    {
        std::vector<Arrival> arrivals;
        every20ms(arrivals, 1000, 60, 8);
        // Taken from 5172 ms on, due 28 ms later each; read from 5400 on.
        for (int i = 0; i < 11; ++i) arrivals.push_back({(5400 + i) * ms, (5400 + i - (5172 + 20 * i)) * ms});
        every20ms(arrivals, 5420, 19, 8);
        const auto starts = startsOf(arrivals);
        ASSERT_EQ(starts.size(), 90u);
        EXPECT_NEAR(starts[60], 5200 - 20 - 8, 0.01) << "the first buffer after the stall";
        for (std::size_t i = 61; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 20, 0.01) << i;
    }
    // One buffer that arrives late by jitter alone goes out on the count.
    {
        std::vector<Arrival> arrivals;
        every20ms(arrivals, 1000, 5, std::nullopt);
        arrivals.push_back({1170 * ms, std::nullopt}); // due at 1100, 70 ms late
        arrivals.push_back({1171 * ms, std::nullopt});
        every20ms(arrivals, 1180, 3, std::nullopt);
        const auto starts = startsOf(arrivals);
        ASSERT_EQ(starts.size(), arrivals.size());
        for (std::size_t i = 1; i < starts.size(); ++i) EXPECT_NEAR(starts[i] - starts[i - 1], 20, 0.01) << i;
    }
}

// A reader held up (a busy processor, a slow hand-over) gets the buffers it missed in a burst
// once it runs again: reads back to back or a few milliseconds apart, the second sometimes more
// than half a buffer after the first. The source lost nothing, so every buffer keeps the start
// its sound was taken at; the clock used to take such a burst for a hole and start the count
// again at its late arrival, leaving all later sound late by the hold-up. Stamps that say a
// buffer was taken after it arrived (a device's filter catching up) are no measurement: the
// latency used to collapse to 0 on them.
TEST(AudioClock, AReaderHeldUpKeepsEverySoundWhereItWasTaken) {
    constexpr std::int64_t latency = 8; // ms, the server's
    struct Case {
        std::int64_t holdUp;     // ms
        std::int64_t secondRead; // ms after the first read of the burst; -1: like the others
        bool stamps;             // the device says when each buffer was taken
    };
    std::mt19937 random(3);
    for (const Case c : {Case{100, -1, true}, Case{215, -1, true}, Case{1000, -1, true}, Case{100, 15, true},
                         Case{215, 13, false}, Case{1000, 16, true}, Case{300, -1, false}}) {
        SCOPED_TRACE("held up " + std::to_string(c.holdUp) + " ms, second read after " + std::to_string(c.secondRead) +
                     " ms" + (c.stamps ? ", stamped" : ""));
        AudioClock clock(rate);
        std::vector<std::int64_t> taken; // ms: when each buffer's first sample was taken
        std::vector<double> starts;
        std::uniform_int_distribution<int> spacing(0, 10);
        const std::int64_t holdFrom = 2500; // the latency is known by then
        std::int64_t previous = 0;
        for (int i = 0; i < 200; ++i) {
            const std::int64_t t = 1000 + 20 * i;
            const std::int64_t due = t + 20 + latency;
            // From the hold-up on the reader reads as soon as it can: the first read when it runs
            // again, each next one a few ms after the one before, until it has caught up.
            std::int64_t at = due;
            if (due >= holdFrom) {
                const std::int64_t resume = holdFrom + c.holdUp;
                const std::int64_t gap = previous == resume && c.secondRead >= 0 ? c.secondRead : spacing(random);
                at = std::max({due, resume, previous + gap});
            }
            previous = at;
            // A stamp a few ms short now and then: a buffer "taken" after it arrived.
            const std::int64_t before = i % 37 == 5 ? 20 - 3 : at - t;
            const auto placed = clock.place(samples, at * ms, c.stamps ? std::optional(before * ms) : std::nullopt);
            taken.push_back(t);
            for (const auto held : placed.heldStarts) starts.push_back(static_cast<double>(held) * 1000.0 / rate);
            if (placed.start) starts.push_back(static_cast<double>(*placed.start) * 1000.0 / rate);
        }
        for (const auto held : clock.flush()) starts.push_back(static_cast<double>(held) * 1000.0 / rate);
        ASSERT_EQ(starts.size(), taken.size());
        // Once the latency is known (the count moved back by it once, at the start), every buffer
        // follows the one before.
        const auto known = AudioClock::settlingBuffers + AudioClock::latencyWindow / (20 * ms) + 1;
        for (std::size_t i = known; i < starts.size(); ++i) {
            if (std::abs(starts[i] - starts[i - 1] - 20) > 0.01) {
                ADD_FAILURE() << "the sound moved by " << starts[i] - starts[i - 1] - 20 << " ms at buffer " << i;
                break;
            }
        }
        if (c.stamps) {
            EXPECT_EQ(clock.latency(), latency * ms);
            EXPECT_NEAR(starts.back(), static_cast<double>(taken.back()), 0.05) << "not where it was taken";
        }
    }
}

// Sources of large latency: network and Bluetooth microphones hand their sound over in blocks,
// hundreds of milliseconds after it was taken, with a latency that swings by the block; PulseAudio's
// sine source hands out two seconds at a time, each block holding a little less sound than its
// time through FFmpeg's reader. Their sound stays whole: the buffers abut from the first to the
// last, the count moving back once, at the start, by the latency (however large), never again.
// The clock used to take such blocks for holes (a tenth of a second of silence every few seconds)
// and to leave a latency above 200 ms out.
TEST(AudioClock, ASourceOfLargeLatencyStaysWholeAndMovesOnceAtTheStart) {
    struct Case {
        const char* what;
        std::int64_t every;   // ms between blocks
        std::int64_t sound;   // ms of sound in a block
        std::int64_t latency; // ms, the server's
        std::int64_t swing;   // ms by which the stamps' latency swings
        std::int64_t jitter;  // ms, the most a block comes late
    };
    for (const Case c : {Case{"Bluetooth-like", 100, 100, 250, 0, 30}, Case{"network", 200, 200, 500, 150, 80},
                         Case{"two-second blocks", 2000, 2000, 2000, 300, 20},
                         Case{"blocks short of their time", 2000, 1950, 150, 100, 10}}) {
        SCOPED_TRACE(c.what);
        const int blockSamples = static_cast<int>(c.sound * rate / 1000);
        AudioClock clock(rate);
        std::mt19937 random(7);
        std::uniform_int_distribution<std::int64_t> late(0, c.jitter);
        std::vector<double> starts; // ms
        std::vector<double> taken;  // ms: when each block's first sample was taken
        const auto toMs = [](std::int64_t start) { return static_cast<double>(start) * 1000.0 / rate; };
        for (int i = 0; i * c.every < 60'000; ++i) {
            const std::int64_t t = 1000 + i * c.every;
            const std::int64_t at = t + c.every + c.latency + late(random);
            const std::int64_t stamped = c.latency + (i % 3) * c.swing / 2; // the device's filter swings
            const auto placed = clock.place(blockSamples, at * ms, (c.sound + stamped) * ms);
            taken.push_back(static_cast<double>(t + c.every - c.sound));
            for (const auto held : placed.heldStarts) starts.push_back(toMs(held));
            if (placed.start) starts.push_back(toMs(*placed.start));
        }
        for (const auto held : clock.flush()) starts.push_back(toMs(held));
        ASSERT_EQ(starts.size(), taken.size());
        std::vector<std::size_t> steps; // blocks that do not follow the one before
        for (std::size_t i = 1; i < starts.size(); ++i) {
            if (std::abs(starts[i] - starts[i - 1] - static_cast<double>(c.sound)) > 0.01) steps.push_back(i);
        }
        ASSERT_LE(steps.size(), 1u) << "the sound moved at block " << steps[1];
        // The latency is what the stamps said at the start, within their swing.
        const double latency = static_cast<double>(clock.latency()) / ms;
        EXPECT_GE(latency, static_cast<double>(c.latency));
        EXPECT_LE(latency, static_cast<double>(c.latency + c.swing));
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_LE(taken[steps[0]] - taken[0], 2 * std::max<std::int64_t>(c.every, 1000)) << "a step after the start";
        EXPECT_NEAR(starts[steps[0]] - starts[steps[0] - 1] - static_cast<double>(c.sound), -latency, 0.05)
            << "the step is not the latency";
        if (c.sound == c.every) {
            // A source that delivers all its sound: the last block is where it was taken, within
            // the time its first block came late and the stamps' swing.
            EXPECT_NEAR(starts.back(), taken.back(), static_cast<double>(c.jitter + c.swing) + 0.05);
        }
    }
}

} // namespace
} // namespace ov::platform
