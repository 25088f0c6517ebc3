#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace ov::platform {

// Places the buffers of one sound device on the host clock (nanoseconds of `steady_clock`).
//
// A buffer's first sample was taken at its arrival less its length less what the sound server
// still held when it was read (its latency; PulseAudio's input says it through the packet's
// time). Consecutive buffers abut exactly: their starts run on sample by sample from an anchor,
// the source's own sample count. The count is the sound: it is never cut or spread to follow
// the arrivals, which jitter, come in blocks (a network or Bluetooth source; PulseAudio's sine
// source hands out two seconds at a time) and may hold a little less sound than their time. A
// buffer that comes more than 50 ms later than the count says, and later after the one before
// than that one lasts (by 50 ms, or half that buffer for long ones), is held back, with those
// after it, until they show which it was:
// - a reader that was held up gets the samples it missed in a burst: the buffers come faster
//   than their sound lasts until it has caught up. Nothing was lost, the count goes on, however
//   the reads of the burst are spaced;
// - a source that stopped delivering (suspended, unplugged for a moment) delivers at its pace
//   again, every buffer as late as the one before: once the held buffers' last `holeEvidence` of
//   arrivals have come at that pace without catching up, the hole is real and the count starts
//   again where the held sound began, reckoned back from the buffer that decided it (the first
//   buffers after a hole may wait for a reader that was held up too, and then come in a burst
//   that is no catching up: their arrivals are late), so the sound after the hole lands where it
//   was taken (the writer fills the hole with silence). Starts never go backwards but once, when
//   the latency is applied.
class AudioClock final {
public:
    explicit AudioClock(int sampleRate);

    // What to do with a buffer and with those held before it: the held ones go out first, in
    // order, then this one, each at its start (in samples of the rate on the host clock's time
    // line); or this one is held too.
    struct Placement {
        std::vector<std::int64_t> heldStarts; // the buffers held before go out at these starts
        std::optional<std::int64_t> start;    // this buffer goes out at this start; none: held
    };

    // A buffer of `samples` arrived at `arrival`. `takenBefore`, when the device tells it, is how
    // long before its arrival its first sample was taken (its length and the server's latency).
    Placement place(int samples, std::int64_t arrival, std::optional<std::int64_t> takenBefore);

    // The starts of the buffers still held when no other comes (the capture stops), in order.
    std::vector<std::int64_t> flush();

    // The sound server's latency (0 until it is known): measured once, at the start, as the
    // least of a fifth of a second of sound's, since a buffer read late only seems held longer.
    // The device's stamps settle in the first second (PulseAudio's input filters them), so those
    // are not used, nor a stamp that says a buffer was taken after it arrived. Once known, the count, begun
    // without it, moves back by all of it at once (its only step back), normally long before a
    // recording starts; it is not measured again, so the sound's stamps never move after that,
    // whatever the stamps say later (a source of hundreds of milliseconds reports a latency that
    // swings by its blocks).
    std::int64_t latency() const { return latency_; }
    static constexpr int settlingBuffers = 50;
    static constexpr std::int64_t settlingTime = 1'000'000'000; // ns
    static constexpr std::int64_t latencyWindow = 200'000'000;  // ns of sound measured
    static constexpr std::int64_t latencyLimit = 5'000'000'000; // ns; more is no latency

    static constexpr std::int64_t lateLimit = 50'000'000; // ns
    // How long the last held buffers' arrivals must run at their sound's pace (not faster, as a
    // burst does) before they are taken for a hole.
    static constexpr std::int64_t holeEvidence = 60'000'000; // ns

private:
    struct Held {
        int samples;
        std::int64_t firstSample; // host time
        std::int64_t arrival;
        std::int64_t behind; // how far the count with the held sound is behind its first sample
    };
    std::int64_t durationOf(std::int64_t samples) const;
    std::int64_t nextStart(int samples); // on the count, which it moves on
    std::int64_t lateness(std::int64_t firstSample) const;
    void measure(std::int64_t length, std::optional<std::int64_t> takenBefore);
    bool comesLate(std::int64_t firstSample, std::int64_t arrival) const;
    void releaseHeld(Placement& placement);

    int rate_;
    std::int64_t latency_ = 0;
    int buffersSeen_ = 0;
    std::optional<std::int64_t> firstArrival_;
    bool latencyApplied_ = false;
    std::optional<std::int64_t> leastLatency_; // of the measurements so far
    std::int64_t measuredLength_ = 0;          // the sound they cover
    std::int64_t lastArrival_ = 0;
    std::int64_t lastLength_ = 0;
    std::optional<std::int64_t> anchor_; // host time of the count's first sample
    std::int64_t count_ = 0;             // samples since the anchor
    std::deque<Held> held_;
};

} // namespace ov::platform
