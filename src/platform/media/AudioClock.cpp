#include "platform/media/AudioClock.h"

#include <algorithm>

namespace ov::platform {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;
// A server latency above this is not one (a time stamp the device's own filter has not caught up
// with after a stall).
constexpr std::int64_t latencyLimit = 200'000'000;

} // namespace

AudioClock::AudioClock(int sampleRate) : rate_(sampleRate > 0 ? sampleRate : 1) {}

std::int64_t AudioClock::durationOf(std::int64_t samples) const { return samples * nanosecondsPerSecond / rate_; }

std::int64_t AudioClock::nextStart(int samples) {
    // The anchor in samples of the rate, then the count: buffers abut exactly.
    const std::int64_t start = *anchor_ / nanosecondsPerSecond * rate_ +
                               (*anchor_ % nanosecondsPerSecond) * rate_ / nanosecondsPerSecond + count_;
    count_ += samples;
    return start;
}

AudioClock::Placement AudioClock::place(int samples, std::int64_t arrival, std::optional<std::int64_t> takenBefore) {
    const std::int64_t length = durationOf(samples);
    std::optional<std::int64_t> measured;
    if (takenBefore && ++buffersSeen_ > settlingBuffers && *takenBefore - length < latencyLimit) {
        measured = std::max<std::int64_t>(*takenBefore - length, 0);
    }
    const std::int64_t firstSample = arrival - length - latency_;
    // A buffer that goes out on time counts towards the latency (one held back may belong to a
    // hole, where the device's stamps have not caught up).
    const auto onTime = [&] {
        if (!measured) return;
        const bool first = latencies_.empty();
        latencies_.push_back(*measured);
        if (latencies_.size() > latencyWindow) latencies_.pop_front();
        latency_ = *std::min_element(latencies_.begin(), latencies_.end());
        if (first && anchor_) {
            // The count began before the latency was known: it moves back by it once (by less
            // than a buffer, so starts still rise), normally long before a recording starts.
            *anchor_ -= std::min(latency_, length - durationOf(1));
        }
    };

    Placement placement;
    if (!anchor_) {
        anchor_ = firstSample;
        placement.start = nextStart(samples);
        onTime();
        return placement;
    }
    std::int64_t lateness = firstSample - (*anchor_ + durationOf(count_));
    if (held_) {
        // Still as late as the held one once that one is counted (not catching up, as a burst
        // after a held-up reader does): the source delivered nothing for a while. The count
        // starts again at the held buffer.
        const std::int64_t afterHeld = lateness - durationOf(held_->samples);
        const bool hole = afterHeld > lateLimit && afterHeld > held_->lateness - length / 2;
        if (hole) {
            anchor_ = held_->firstSample;
            count_ = 0;
        }
        placement.heldStart = nextStart(held_->samples);
        held_.reset();
        if (hole) {
            placement.start = nextStart(samples);
            onTime();
            return placement;
        }
        lateness = firstSample - (*anchor_ + durationOf(count_));
    }
    if (lateness > lateLimit) {
        held_ = Held{samples, firstSample, lateness};
        return placement;
    }
    placement.start = nextStart(samples);
    onTime();
    return placement;
}

std::optional<std::int64_t> AudioClock::flush() {
    if (!held_) {
        return std::nullopt;
    }
    const auto start = nextStart(held_->samples);
    held_.reset();
    return start;
}

} // namespace ov::platform
