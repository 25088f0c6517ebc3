// The time line of the local copy joined from the writer's chunks: as the recording was, from
// its first frame to its last.

#include "WriterDriver.h"

#include "capture/FFmpegHelper.h"
#include "platform/media/MovieFile.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <sstream>

namespace ov {
namespace {

using test::Recording;
namespace fs = std::filesystem;

struct Packet {
    double time = 0;
    double duration = 0;
};

// The packets of one stream in presentation order, as a player's demuxer hands them out.
std::vector<Packet> packets(const fs::path& file, const char* stream) {
    const auto r =
        test::runMediaTool("ffprobe", {"-v", "error", "-select_streams", stream, "-show_entries",
                                       "packet=pts_time,duration_time", "-of", "csv=p=0", "file:" + file.string()});
    std::vector<Packet> found;
    std::istringstream lines(r.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        const auto comma = line.find(',');
        if (comma == std::string::npos) continue;
        found.push_back({std::stod(line.substr(0, comma)), std::stod(line.substr(comma + 1))});
    }
    std::sort(found.begin(), found.end(), [](const Packet& a, const Packet& b) { return a.time < b.time; });
    return found;
}

// A digest of each sound packet's data, in the file's order.
std::vector<std::string> soundPacketDigests(const fs::path& file) {
    const auto r =
        test::runMediaTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_data_hash", "MD5",
                                       "-show_entries", "packet=data_hash", "-of", "csv=p=0", "file:" + file.string()});
    EXPECT_TRUE(r.succeeded()) << r.describeFailure("ffprobe");
    std::vector<std::string> digests;
    std::istringstream lines(r.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("MD5:"); at != std::string::npos) digests.push_back(line.substr(at + 4, 32));
    }
    return digests;
}

// The sound of a movie as ffmpeg decodes it, mixed to one channel at the movie's rate.
std::vector<std::int16_t> decodedSound(const fs::path& file) {
    const auto r = test::runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-i", "file:" + file.string(), "-map",
                                                 "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    EXPECT_TRUE(r.succeeded()) << r.describeFailure("ffmpeg");
    std::vector<std::int16_t> samples(r.standardOutput.size() / 2);
    std::memcpy(samples.data(), r.standardOutput.data(), samples.size() * 2);
    return samples;
}

// How alike two sounds are when `b` is shifted by `lag` samples: 1 when they are the same.
double likeness(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b, long lag) {
    double ab = 0, aa = 0, bb = 0;
    for (long i = 2048; i + 2048 < static_cast<long>(a.size()); ++i) {
        const long j = i + lag;
        if (j < 0 || j >= static_cast<long>(b.size())) continue;
        ab += double(a[static_cast<std::size_t>(i)]) * b[static_cast<std::size_t>(j)];
        aa += double(a[static_cast<std::size_t>(i)]) * a[static_cast<std::size_t>(i)];
        bb += double(b[static_cast<std::size_t>(j)]) * b[static_cast<std::size_t>(j)];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

struct TimeLineCase {
    std::size_t chunkSize;
    int frames; // 30 a second
    platform::AudioSettings sound;
};

// Recordings of 320x240 at 30 fps with a tone, in one to several chunks, joined: both tracks
// are copied packet for packet (the sound was once encoded anew, at the rate a quiet chunk
// measured: 7 kbit/s), start at the start of the copy, the sound's priming is skipped, the last
// frame keeps its length, and the decoded sound ends with the picture or, a player decoding the
// last sound packet whole, up to one packet past it, and plays in sync with it. The frame counts
// put the picture's end at various places in a sound packet.
TEST(JoinedCopyTest, KeepsTheRecordingsTimeLine) {
    const platform::AudioSettings stereo48k{"", 2, 48000, 128000};
    const TimeLineCase cases[] = {
        {5 * 1024 * 1024, 62, {}}, // one chunk, 23 ms of the last packet past the picture
        {96 * 1024, 97, {}},       // two chunks, 17.5 ms
        {96 * 1024, 163, {}},      // three chunks, the picture ends at a packet's end
        {96 * 1024, 200, {}},      // four chunks, 20.7 ms
        {96 * 1024, 100, stereo48k},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.frames) + " frames in chunks of " + std::to_string(c.chunkSize) + " bytes");
        Recording rec(true);
        rec.writer().chunkSize = c.chunkSize;
        rec.setUp(std::pair{320, 240}, true, {}, c.sound);
        rec.start();
        while (rec.frames() < c.frames) {
            rec.feed();
        }
        rec.stopChunked();
        ASSERT_TRUE(rec.waitIdle());
        const auto files = rec.files();
        ASSERT_FALSE(files.empty());

        std::vector<JoinChunk> chunks;
        for (std::size_t i = 0; i < files.size(); ++i) {
            chunks.push_back({rec.folder() / files[i], static_cast<std::int16_t>(i + 1), std::nullopt});
        }
        const auto movies = test::makeTempDir("ov-joined-copy");
        const auto result = FFmpegHelper().mergeChunks({rec.folder(), chunks, movies});
        ASSERT_TRUE(result.succeeded()) << result.message;
        const fs::path copy = *result.concatenatedVideoURL;

        const double frame = 1.0 / 30;
        const double recorded = rec.frames() * frame;
        const auto probe = platform::MediaProbe::probe(copy);
        ASSERT_TRUE(probe.ok()) << probe.error;
        ASSERT_TRUE(probe.firstStream("audio") && probe.firstStream("video"));
        EXPECT_NEAR(probe.firstStream("video")->startSeconds, 0, 1e-3) << "the picture starts late";
        EXPECT_NEAR(probe.firstStream("audio")->startSeconds, 0, 1e-3) << "the sound starts early or late";
        const int rate = probe.firstStream("audio")->sampleRate;
        ASSERT_GT(rate, 0);
        const double soundPacket = 1024.0 / rate;

        // The first sound packet holds the encoder's priming, before the picture: skipped.
        std::vector<std::string> chunkSound;
        for (const auto& file : files) {
            const auto digests = soundPacketDigests(rec.folder() / file);
            chunkSound.insert(chunkSound.end(), digests.begin(), digests.end());
        }
        EXPECT_EQ(soundPacketDigests(copy), chunkSound) << "the sound is not the chunks' own";

        const auto sound = packets(copy, "a:0");
        ASSERT_FALSE(sound.empty());
        EXPECT_LE(sound.front().time, -soundPacket + 1e-4) << "the priming is played";
        // The track ends on its last packet's stated length, within a packet of the picture; a
        // player decodes that packet whole (below).
        EXPECT_NEAR(sound.back().time + sound.back().duration, recorded, soundPacket + 1e-3)
            << "the sound track ends over a packet from the picture";

        const auto picture = packets(copy, "v:0");
        ASSERT_EQ(picture.size(), static_cast<std::size_t>(rec.frames()));
        EXPECT_NEAR(picture.front().time, 0, 1e-4);
        EXPECT_NEAR(picture.back().duration, frame, 1e-3) << "the last frame is cut short";
        EXPECT_NEAR(picture.back().time + picture.back().duration, recorded, 1e-3);

        // As a player decodes it: the sound, its samples counted, ends with the picture.
        const auto decoded = platform::decodeMovieFile(copy);
        ASSERT_TRUE(decoded.ok()) << decoded.error;
        EXPECT_NEAR(decoded.videoStartSeconds, 0, 1e-3);
        EXPECT_NEAR(decoded.videoEndSeconds, recorded, 1e-3);
        const auto played = decodedSound(copy);
        for (const double seconds : {static_cast<double>(played.size()) / rate, decoded.soundSeconds}) {
            EXPECT_GE(seconds, recorded - 1e-3) << "the sound ends before the picture";
            EXPECT_LE(seconds, recorded + soundPacket + 1e-3) << "the sound ends over a packet past the picture";
        }

        // In sync: the first chunk's sound, as a player decodes it, is the copy's from its start.
        const auto first = decodedSound(rec.folder() / files.front());
        ASSERT_GT(first.size(), 4096u);
        const double inPlace = likeness(first, played, 0);
        EXPECT_GT(inPlace, 0.98) << "the sound moved against the picture";
        for (long lag : {-1024L, -37L, 37L, 1024L}) {
            EXPECT_LT(likeness(first, played, lag), inPlace) << "the sound moved by " << lag << " samples";
        }

        fs::remove_all(movies);
        fs::remove_all(rec.folder());
    }
}

} // namespace
} // namespace ov
