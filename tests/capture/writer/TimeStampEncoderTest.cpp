#include "capture/TimeStampEncoder.h"
#include "platform/media/SyntheticMedia.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using platform::MediaTime;
namespace synthetic = platform::synthetic;

constexpr std::int32_t scale = 600;

MediaTime at(double seconds) { return MediaTime::fromSeconds(seconds, scale); }

// A small video frame lasting one thirtieth of a second, or an audio buffer without a duration.
platform::SampleBufferRef frame(double start) {
    return synthetic::videoFrame(16, 16, synthetic::PixelFormat::yuv420p, 1, at(start), MediaTime(20, scale));
}
platform::SampleBufferRef sound(double start) {
    auto b = synthetic::tone(440, 48000, 1, synthetic::SampleFormat::fltp, 0, 480, at(start));
    return b->copyWithNewTiming(b->presentationTimeStamp(), MediaTime::invalid());
}

TEST(TimeStampEncoderTest, WithoutPauseBuffersPassUnchanged) {
    TimeStampEncoder encoder;
    for (double t : {0.0, 1.0, 2.0}) {
        auto in = frame(t);
        EXPECT_EQ(encoder.adjust(in, true), in);
        auto a = sound(t);
        EXPECT_EQ(encoder.adjust(a, false), a);
    }
    EXPECT_EQ(encoder.timeOffset(), MediaTime::zero());
    EXPECT_EQ(encoder.previousVideoPresentationTimeStamp(), at(2.0) + MediaTime(20, scale));
    EXPECT_EQ(encoder.previousAudioPresentationTimeStamp(), at(2.0)); // no duration: ends where it starts
}

TEST(TimeStampEncoderTest, PausesAddUpAndMoveBothMedia) {
    TimeStampEncoder encoder;
    auto last = frame(10.0 - 20.0 / scale); // ends at exactly 10 s
    encoder.adjust(last, true);

    // First pause: next frame at 15 s lands at 10 s; audio moves by the same 5 s.
    auto after = frame(15.0);
    encoder.registerDiscontinuity(*after, true);
    EXPECT_EQ(encoder.timeOffset(), at(5.0));
    EXPECT_EQ(encoder.adjust(after, true)->presentationTimeStamp(), at(10.0));
    EXPECT_EQ(encoder.adjust(sound(15.5), false)->presentationTimeStamp(), at(10.5));

    // Second pause: the first frame, moved back by 5 s, would begin 3 s after the last end.
    encoder.adjust(frame(20.0 - 20.0 / scale), true); // ends at 20 s, written at 15 s
    auto later = frame(5.0 + 15.0 + 3.0);
    encoder.registerDiscontinuity(*later, true);
    EXPECT_EQ(encoder.timeOffset(), at(8.0));
    EXPECT_EQ(encoder.adjust(later, true)->presentationTimeStamp(), at(15.0));
}

TEST(TimeStampEncoderTest, PauseBeforeFirstBufferStartsAtZero) {
    TimeStampEncoder encoder;
    auto first = frame(42.0);
    encoder.registerDiscontinuity(*first, true);
    EXPECT_EQ(encoder.timeOffset(), at(42.0));
    EXPECT_EQ(encoder.adjust(first, true)->presentationTimeStamp(), MediaTime::zero());
}

TEST(TimeStampEncoderTest, SecondPauseWithoutWrittenBufferAddsNothing) {
    TimeStampEncoder encoder;
    encoder.adjust(frame(1.0), true);
    encoder.registerDiscontinuity(*frame(4.0), true);
    const MediaTime offset = encoder.timeOffset();
    encoder.registerDiscontinuity(*frame(9.0), true);
    EXPECT_EQ(encoder.timeOffset(), offset);
    EXPECT_FALSE(encoder.previousVideoPresentationTimeStamp().isValid());
    EXPECT_FALSE(encoder.previousAudioPresentationTimeStamp().isValid());
}

TEST(TimeStampEncoderTest, ShiftedCopySharesPictureAndKeepsDuration) {
    auto in = frame(7.0);
    auto out = TimeStampEncoder::copyShifted(*in, at(2.5));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->presentationTimeStamp(), at(4.5));
    EXPECT_EQ(out->duration(), in->duration());
    EXPECT_EQ(out->formatDescription().width, 16);
    EXPECT_EQ(in->presentationTimeStamp(), at(7.0)); // the original is untouched
}

} // namespace
} // namespace ov
