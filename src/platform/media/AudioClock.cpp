#include "platform/media/AudioClock.h"

#include <algorithm>

namespace ov::platform {

namespace {

constexpr std::int64_t nanosecondsPerSecond = 1'000'000'000;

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

std::int64_t AudioClock::lateness(std::int64_t firstSample) const {
    return firstSample - (*anchor_ + durationOf(count_));
}

void AudioClock::measure(std::int64_t length, std::optional<std::int64_t> takenBefore) {
    if (!takenBefore || latencyApplied_) {
        return;
    }
    // A stamp that puts the buffer's first sample after its arrival less its length is the
    // device's filter catching up, not a latency.
    const std::int64_t measured = *takenBefore - length;
    if (measured < 0 || measured >= latencyLimit) {
        return;
    }
    leastLatency_ = std::min(leastLatency_.value_or(measured), measured);
    measuredLength_ += length;
    if (measuredLength_ < latencyWindow) {
        return;
    }
    // Known: the count, begun without it, moves back by it, once.
    latencyApplied_ = true;
    latency_ = *leastLatency_;
    *anchor_ -= latency_;
}

bool AudioClock::comesLate(std::int64_t firstSample, std::int64_t arrival) const {
    if (lateness(firstSample) <= lateLimit) {
        return false;
    }
    // Sound that runs behind the count while its buffers still come one after the other at their
    // pace is a source whose buffers hold a little less than their time, not a hole: the count
    // goes on. A buffer that comes after a pause longer than the one before it lasts may follow a
    // hole.
    const std::int64_t pause = arrival - lastArrival_ - lastLength_;
    return pause > std::max(lateLimit, lastLength_ / 2);
}

void AudioClock::releaseHeld(Placement& placement) {
    for (std::size_t i = 0; i + 1 < held_.size(); ++i) {
        placement.heldStarts.push_back(nextStart(held_[i].samples));
    }
    placement.start = nextStart(held_.back().samples);
    held_.clear();
}

AudioClock::Placement AudioClock::place(int samples, std::int64_t arrival, std::optional<std::int64_t> takenBefore) {
    const std::int64_t length = durationOf(samples);
    // Stamps are used once the device's filter has settled, and only of buffers that go out on
    // time (one held back may belong to a hole, where the stamps have not caught up).
    if (!firstArrival_) firstArrival_ = arrival;
    const bool settled = takenBefore && (++buffersSeen_ > settlingBuffers || arrival - *firstArrival_ >= settlingTime);
    const std::int64_t firstSample = arrival - length - latency_;
    const bool late = anchor_ && held_.empty() && comesLate(firstSample, arrival);
    lastArrival_ = arrival;
    lastLength_ = length;

    Placement placement;
    if (!anchor_) {
        anchor_ = firstSample;
        placement.start = nextStart(samples);
        if (settled) measure(length, takenBefore);
        return placement;
    }
    if (held_.empty()) {
        if (late) {
            held_.push_back(Held{samples, firstSample, arrival, lateness(firstSample)});
            return placement;
        }
        placement.start = nextStart(samples);
        if (settled) measure(length, takenBefore);
        return placement;
    }

    // Buffers are held: this one says whether the reader is catching up or the source stopped.
    std::int64_t heldSamples = 0;
    for (const auto& h : held_) heldSamples += h.samples;
    const std::int64_t afterHeld = firstSample - (*anchor_ + durationOf(count_ + heldSamples));
    held_.push_back(Held{samples, firstSample, arrival, afterHeld});
    if (afterHeld <= lateLimit) {
        releaseHeld(placement); // caught up: the count went on
        return placement;
    }
    // How far the held buffers caught up over their last `holeEvidence` of arrivals: a burst
    // brings its sound faster than it lasts (a quarter faster at least, however its reads are
    // spaced) and so closes the gap; a source back from a stall brings it at its pace and leaves
    // the gap as it is.
    const Held* windowStart = nullptr;
    for (auto it = held_.rbegin() + 1; it != held_.rend(); ++it) {
        if (arrival - it->arrival >= holeEvidence) {
            windowStart = &*it;
            break;
        }
    }
    if (!windowStart) {
        return placement; // held until the arrivals tell
    }
    const std::int64_t span = arrival - windowStart->arrival;
    if ((windowStart->behind - afterHeld) * 4 >= span) {
        return placement; // catching up
    }
    // A hole: the count starts again where the held sound began, reckoned back from this buffer,
    // which came at its pace (the first after the hole may have waited for the reader too).
    anchor_ = firstSample - durationOf(heldSamples);
    count_ = 0;
    releaseHeld(placement);
    return placement;
}

std::vector<std::int64_t> AudioClock::flush() {
    std::vector<std::int64_t> starts;
    for (const auto& h : held_) {
        starts.push_back(nextStart(h.samples));
    }
    held_.clear();
    return starts;
}

} // namespace ov::platform
