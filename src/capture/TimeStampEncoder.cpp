/*
 * Keeps one running offset for sound and pictures, and the shifted end of the last buffer of each
 * kind. After a pause registerDiscontinuity has to run before adjust on the same buffer, because
 * adjust applies the offset it sets and then records the new end.
 */
#include "capture/TimeStampEncoder.h"

namespace ov {

using platform::MediaTime;

void TimeStampEncoder::registerDiscontinuity(const platform::SampleBuffer& buffer, bool isVideo) {
    MediaTime t = buffer.presentationTimeStamp();
    const MediaTime last = isVideo ? previousVideo_ : previousAudio_;
    if (last.isValid()) {
        if (timeOffset_.isValid()) {
            t = t - timeOffset_; // where the buffer would land after the shift so far
        }
        const MediaTime gap = t - last;
        // With a shifted end at 10 s, a buffer at 15 s gives an offset of 5 s. If that line then
        // runs to 20 s and the next buffer comes at 32 s, it lands at 27 s, the gap is 7 s and the
        // offset becomes 12 s.
        timeOffset_ = timeOffset_.value != 0 ? timeOffset_ + gap : gap;
    }
    previousVideo_ = MediaTime::invalid();
    previousAudio_ = MediaTime::invalid();
}

platform::SampleBufferRef TimeStampEncoder::adjust(const platform::SampleBufferRef& buffer, bool isVideo) {
    platform::SampleBufferRef result = buffer;
    if (timeOffset_.isValid() && timeOffset_.value > 0) {
        if (auto shifted = copyShifted(*buffer, timeOffset_)) {
            result = shifted;
        }
    }
    const MediaTime pts = result->presentationTimeStamp();
    const MediaTime duration = result->duration();
    const MediaTime end = (duration.isValid() && duration.value > 0) ? pts + duration : pts;
    (isVideo ? previousVideo_ : previousAudio_) = end;
    return result;
}

platform::SampleBufferRef TimeStampEncoder::copyShifted(const platform::SampleBuffer& buffer, MediaTime offset) {
    const MediaTime pts = buffer.presentationTimeStamp() - offset;
    if (!pts.isValid()) {
        return nullptr;
    }
    return buffer.copyWithNewTiming(pts, buffer.duration());
}

} // namespace ov
