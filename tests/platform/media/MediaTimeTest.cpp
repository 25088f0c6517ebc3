/*
 * Checks that times kept as a value over a timescale compare, add and convert exactly across
 * different scales, and that a retimed sample buffer shares the picture of the buffer it came from
 * while both keep their own timestamps.
 */
#include "platform/media/MediaTime.h"
#include "platform/media/SampleBuffer.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

using ov::platform::MediaTime;

TEST(MediaTime, ArithmeticAcrossTimescales) {
    MediaTime a{1, 30};       // one frame at 30 fps
    MediaTime b{1600, 48000}; // 1/30 s of audio
    EXPECT_EQ(a, b);
    EXPECT_EQ((a + b).seconds(), 2.0 / 30);
    EXPECT_EQ(MediaTime(90, 30) - MediaTime(1, 1), MediaTime(2, 1));
    // One audio sample past 1600/48000, so a comparison of rounded frames would call them equal.
    EXPECT_LT(MediaTime(1, 30), MediaTime(1601, 48000));
    // Conversion rounds to nearest: 333.33 becomes 333 and 666.67 becomes 667, which truncation
    // would miss.
    EXPECT_EQ(MediaTime(1, 3).convertScale(1000).value, 333);
    EXPECT_EQ(MediaTime(2, 3).convertScale(1000).value, 667);
    EXPECT_FALSE((MediaTime::invalid() + a).isValid());
    EXPECT_EQ(MediaTime::fromSeconds(1.5, 600), MediaTime(900, 600));
    // Large values do not overflow the cross products.
    MediaTime big{INT64_C(9000000000000), 1000000000};
    EXPECT_EQ(big.convertScale(90000).value, INT64_C(810000000));
}

TEST(SampleBuffer, CopyWithNewTimingSharesDataAndKeepsFormat) {
    AVFrame* f = av_frame_alloc();
    f->width = 64;
    f->height = 32;
    f->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    auto buf = ov::platform::SampleBuffer::make(f, ov::platform::MediaType::video, MediaTime(10, 30), MediaTime(1, 30));
    // The buffer must hold its own reference, since its frame is read after this one is freed.
    av_frame_free(&f);
    ASSERT_TRUE(buf);
    auto moved = buf->copyWithNewTiming(MediaTime(4, 30), MediaTime(1, 30));
    EXPECT_EQ(moved->presentationTimeStamp(), MediaTime(4, 30));
    EXPECT_EQ(buf->presentationTimeStamp(), MediaTime(10, 30));
    EXPECT_EQ(moved->frame()->data[0], buf->frame()->data[0]);
    auto d = moved->formatDescription();
    EXPECT_EQ(d.width, 64);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.pixelFormat, AV_PIX_FMT_YUV420P);
}
