// The time line of the local copy joined from the writer's chunks: as the recording was, from
// its first frame to its last.

#include "WriterDriver.h"

#include "capture/FFmpegHelper.h"
#include "platform/media/MovieFile.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"

#include <gtest/gtest.h>

#include <cmath>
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

// Four chunks of 320x240 at 30 fps with a tone, joined: both tracks start at the start of the
// copy, the sound's priming (the first packet, which the first chunk's edit list skips) is not
// played, the last frame keeps its length, and the decoded sound ends with the picture.
TEST(JoinedCopyTest, KeepsTheRecordingsTimeLine) {
    Recording rec(true);
    rec.writer().chunkSize = 96 * 1024;
    rec.setUp(std::pair{320, 240}, true);
    rec.start();
    while (!rec.delegate().has("chunk captured-03.mp4") && rec.frames() < 900) {
        rec.feed();
    }
    for (int i = 0; i < 17; ++i) {
        rec.feed();
    }
    rec.stopChunked();
    ASSERT_TRUE(rec.waitIdle());
    const auto files = rec.files();
    ASSERT_GE(files.size(), 4u);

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

    // The first sound packet is the encoder's priming, one packet before the picture, skipped.
    const auto sound = packets(copy, "a:0");
    ASSERT_FALSE(sound.empty());
    EXPECT_NEAR(sound.front().time, -1024.0 / 44100, 1e-4) << "the priming is played";

    const auto picture = packets(copy, "v:0");
    ASSERT_EQ(picture.size(), static_cast<std::size_t>(rec.frames()));
    EXPECT_NEAR(picture.front().time, 0, 1e-4);
    EXPECT_NEAR(picture.back().duration, frame, 1e-3) << "the last frame is cut short";
    EXPECT_NEAR(picture.back().time + picture.back().duration, recorded, 1e-3);

    // As a player decodes it: the sound ends with the picture, to within the encoder's last
    // packet (decoded whole: its samples past the end of the sound are the encoder's padding).
    const auto decoded = platform::decodeMovieFile(copy);
    ASSERT_TRUE(decoded.ok()) << decoded.error;
    EXPECT_NEAR(decoded.videoStartSeconds, 0, 1e-3);
    EXPECT_NEAR(decoded.videoEndSeconds, recorded, 1e-3);
    const double soundPacket = 1024.0 / 44100;
    EXPECT_GE(decoded.soundSeconds, recorded - 1e-3);
    EXPECT_LT(decoded.soundSeconds, recorded + soundPacket);

    fs::remove_all(movies);
    fs::remove_all(rec.folder());
}

} // namespace
} // namespace ov
