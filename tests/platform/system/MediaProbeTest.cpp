/*
 * Hands literal ffprobe JSON to MediaProbe::parse and checks the fields it yields, so neither a
 * media file nor a run of ffprobe is needed.
 */
#include "platform/system/MediaProbe.h"

#include <gtest/gtest.h>

using ov::platform::MediaProbe;

TEST(MediaProbe, ReadsFfprobeAnswers) {
    auto r = MediaProbe::parse(R"({"streams":[
        {"codec_type":"video","codec_name":"h264","start_time":"0.000000","duration":"2.000000",
         "avg_frame_rate":"30000/1001","width":320,"height":240},
        {"codec_type":"audio","codec_name":"aac","start_time":"0.000000","duration":"2.021333","sample_rate":"48000",
         "channels":2,"nb_read_packets":"95"}],
        "format":{"duration":"2.021333"}})");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_DOUBLE_EQ(r.durationSeconds, 2.021333);
    ASSERT_NE(r.firstStream("video"), nullptr);
    // The rate arrives as a fraction, and 30000/1001 is 29.97003, hence the tolerance.
    EXPECT_NEAR(r.firstStream("video")->frameRate, 29.97, 0.001);
    EXPECT_EQ(r.firstStream("video")->width, 320);
    EXPECT_EQ(r.firstStream("audio")->sampleRate, 48000);
    EXPECT_EQ(r.firstStream("audio")->channels, 2);
    EXPECT_EQ(r.firstStream("audio")->packetCount, 95);
    EXPECT_EQ(r.firstStream("video")->packetCount, -1); // not counted
    EXPECT_EQ(r.firstStream("subtitle"), nullptr);
}

TEST(MediaProbe, RejectsAnswersWithoutStreams) {
    // The last two inputs are valid JSON objects, so a stream list that is absent or empty has to
    // fail just as unreadable text does.
    for (const char* answer : {"", "not json", "[]", R"({"format":{"duration":"1.0"}})", R"({"streams":[]})"}) {
        SCOPED_TRACE(answer);
        EXPECT_FALSE(MediaProbe::parse(answer).ok());
    }
}
