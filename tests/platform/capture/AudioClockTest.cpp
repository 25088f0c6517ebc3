#include "platform/media/AudioClock.h"

#include <gtest/gtest.h>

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
        if (placed.heldStart) starts.push_back(toMs(*placed.heldStart));
        if (placed.start) starts.push_back(toMs(*placed.start));
    }
    if (const auto last = clock.flush()) starts.push_back(toMs(*last));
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

} // namespace
} // namespace ov::platform
