#pragma once

#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

namespace ov {

// Removes pauses from a recording's time line. The first buffer written after a pause measures
// the gap once; every later buffer, audio and video alike, is moved back by the sum of all gaps.
// Used from the capture output's sample queue only.
class TimeStampEncoder final {
public:
    // Measures the pause that just ended, from the unshifted first buffer after it.
    void registerDiscontinuity(const platform::SampleBuffer& buffer, bool isVideo);
    // The buffer moved back by the pauses so far (a new buffer), or the buffer itself.
    platform::SampleBufferRef adjust(const platform::SampleBufferRef& buffer, bool isVideo);
    // A copy of the buffer with its times moved back by `offset`, or null.
    static platform::SampleBufferRef copyShifted(const platform::SampleBuffer& buffer, platform::MediaTime offset);

    platform::MediaTime timeOffset() const { return timeOffset_; }
    platform::MediaTime previousVideoPresentationTimeStamp() const { return previousVideo_; }
    platform::MediaTime previousAudioPresentationTimeStamp() const { return previousAudio_; }

private:
    platform::MediaTime previousVideo_ = platform::MediaTime::zero();
    platform::MediaTime previousAudio_ = platform::MediaTime::zero();
    platform::MediaTime timeOffset_ = platform::MediaTime::zero();
};

} // namespace ov
