#pragma once

#include <cstdint>
#include <deque>
#include <optional>

namespace ov::platform {

// Places the buffers of one sound device on the host clock (nanoseconds of `steady_clock`).
//
// A buffer's first sample was taken at its arrival less its length less what the sound server
// still held when it was read (its latency; PulseAudio's input says it through the packet's
// time). Consecutive buffers abut exactly: their starts run on sample by sample from an anchor.
// A buffer that comes more than 50 ms later than the count says is held back until the next
// one shows which it was:
// - a reader that was held up gets the samples it missed in a burst, each buffer less late
//   than the one before: nothing was lost, the count goes on;
// - a source that stopped delivering (suspended, unplugged for a moment) delivers at its pace
//   again, every buffer as late as the one before: the hole is real, and the count starts again
//   at the held buffer's own time, so the sound after it lands where it was taken (the writer
//   fills the hole with silence). Starts never go backwards.
class AudioClock final {
public:
    explicit AudioClock(int sampleRate);

    // What to do with a buffer and with the one held before it (if any): the held one goes out
    // first, then this one, each at its start (in samples of the rate on the host clock's
    // time line); or this one is held.
    struct Placement {
        std::optional<std::int64_t> heldStart; // the buffer held before goes out at this start
        std::optional<std::int64_t> start;     // this buffer goes out at this start; none: held
    };

    // A buffer of `samples` arrived at `arrival`. `takenBefore`, when the device tells it, is how
    // long before its arrival its first sample was taken (its length and the server's latency).
    Placement place(int samples, std::int64_t arrival, std::optional<std::int64_t> takenBefore);

    // The start of the buffer still held when no other comes (the capture stops), if any.
    std::optional<std::int64_t> flush();

    // The sound server's latency as measured (0 without a measurement): the least of the last
    // half second's, since a buffer read late only seems held longer. The device's stamps
    // settle in the first second (PulseAudio's input filters them), so those are not used; the
    // count, begun without it, moves back by it once it is known.
    std::int64_t latency() const { return latency_; }
    static constexpr int settlingBuffers = 50;
    static constexpr std::size_t latencyWindow = 25;

    static constexpr std::int64_t lateLimit = 50'000'000; // ns

private:
    std::int64_t durationOf(std::int64_t samples) const;
    std::int64_t nextStart(int samples); // on the count, which it moves on

    int rate_;
    std::int64_t latency_ = 0;
    int buffersSeen_ = 0;
    std::deque<std::int64_t> latencies_; // the last measurements, the least of which is used
    std::optional<std::int64_t> anchor_; // host time of the count's first sample
    std::int64_t count_ = 0;             // samples since the anchor
    struct Held {
        int samples;
        std::int64_t firstSample; // host time
        std::int64_t lateness;
    };
    std::optional<Held> held_;
};

} // namespace ov::platform
