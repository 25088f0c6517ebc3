// The decoding check of a movie file: what it reads, what it decodes, and that a damaged packet
// where it looks is found.

#include "platform/media/MovieFile.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace ov {
namespace {

namespace fs = std::filesystem;

struct Packet {
    char kind = 'v'; // 'v' or 'a'
    double time = 0;
    double duration = 0;
    long position = 0;
    long size = 0;
    bool key = false;
};

// Every packet of the file in file order, as ffprobe lists it.
std::vector<Packet> packets(const fs::path& file) {
    const auto r = test::runMediaTool(
        "ffprobe", {"-v", "error", "-show_entries", "packet=codec_type,pts_time,duration_time,pos,size,flags", "-of",
                    "csv=p=0", "file:" + file.string()});
    std::vector<Packet> list;
    std::istringstream lines(r.standardOutput);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string type, time, duration, size, position, flags;
        std::getline(fields, type, ',');
        std::getline(fields, time, ',');
        std::getline(fields, duration, ',');
        std::getline(fields, size, ',');
        std::getline(fields, position, ',');
        std::getline(fields, flags, ',');
        if (time.empty() || duration.empty() || position.empty()) {
            continue; // ffprobe's blank lines
        }
        list.push_back({type == "video" ? 'v' : 'a', std::stod(time), std::stod(duration), std::stol(position),
                        std::stol(size), flags.find('K') != std::string::npos});
    }
    return list;
}

// The samples of the file's sound as the ffmpeg program decodes it (raw 16-bit mono).
long decodedSamples(const fs::path& file, const fs::path& raw) {
    const auto r = test::runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", "file:" + file.string(), "-map",
                                                 "0:a", "-ac", "1", "-f", "s16le", "file:" + raw.string()});
    return r.succeeded() ? static_cast<long>(fs::file_size(raw) / 2) : -1;
}

void overwrite(const fs::path& file, long position, const std::string& bytes) {
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(position);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class MovieFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = test::makeTempDir("ov-movie-file");
        // Long enough that its sound is decoded in shares, with key frames every 250 pictures.
        movie = root / "movie.mp4";
        ASSERT_TRUE(test::writeTestMovie(movie, 80, 30, true).succeeded());
        list = packets(movie);
        for (const auto& p : list) {
            if (p.kind == 'v' && p.key) {
                keys.push_back(p);
            }
        }
        ASSERT_GE(keys.size(), 3u);
    }
    void TearDown() override { fs::remove_all(root); }

    fs::path root;
    fs::path movie;
    std::vector<Packet> list;
    std::vector<Packet> keys;
};

// The check decodes the first picture and the key frame due at each checkpoint, places the
// picture from its first to its last packet, and decodes the whole sound: its length is what
// the ffmpeg program decodes, to the sample.
TEST_F(MovieFileTest, DecodesTheWholeSoundAndThePicturesAtTheCheckpoints) {
    const auto report = platform::decodeMovieFile(movie, {keys[1].time - 0.5, keys[2].time});
    ASSERT_TRUE(report.ok()) << report.error;
    EXPECT_TRUE(report.hasVideo);
    EXPECT_TRUE(report.hasSound);
    EXPECT_EQ(report.keyFramesDecoded, 3);
    double start = 1e9, end = 0;
    for (const auto& p : list) {
        if (p.kind == 'v') {
            start = std::min(start, p.time);
            end = std::max(end, p.time + p.duration);
        }
    }
    EXPECT_NEAR(report.videoStartSeconds, start, 1e-6);
    EXPECT_NEAR(report.videoEndSeconds, end, 1e-6);
    EXPECT_NEAR(report.soundSeconds, decodedSamples(movie, root / "sound.raw") / 48000.0, 0.5 / 48000);
}

// A damaged key frame (one that gives no picture) is found when a checkpoint asks for it, and
// only then; a damaged sound packet late in the file (in another share than the first) is found
// always.
TEST_F(MovieFileTest, ADamagedPacketWhereTheCheckLooksIsReported) {
    const auto copy = root / "damaged.mp4";
    struct Case {
        const char* name;
        Packet packet;
        std::string bytes;
        std::vector<double> checkpoints;
        const char* error; // empty: the check passes
    };
    const auto late =
        std::find_if(list.begin(), list.end(), [](const Packet& p) { return p.kind == 'a' && p.time >= 70; });
    ASSERT_NE(late, list.end());
    // A NAL unit longer than its packet; a pair of channels in a one-channel sound.
    const std::string badLength("\x7f\xff\xff\xff", 4);
    const std::string pairElement("\x20", 1);
    const Case cases[] = {
        {"key frame at a checkpoint", keys[1], badLength, {keys[1].time}, "the picture at"},
        {"key frame between checkpoints", keys[1], badLength, {keys[2].time}, ""},
        {"sound at 70 s", *late, pairElement, {}, "the sound at 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::copy_file(movie, copy, fs::copy_options::overwrite_existing);
        overwrite(copy, c.packet.position, c.bytes);
        const auto report = platform::decodeMovieFile(copy, c.checkpoints);
        if (*c.error) {
            EXPECT_NE(report.error.find(c.error), std::string::npos) << report.error;
        } else {
            EXPECT_TRUE(report.ok()) << report.error;
        }
    }
}

} // namespace
} // namespace ov
