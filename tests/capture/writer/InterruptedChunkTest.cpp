// What a crash leaves of the chunk being written: its journal, readable up to its last whole
// fragment, is turned into an ordinary chunk.

#include "WriterDriver.h"

#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

namespace ov {
namespace {

using test::Recording;
namespace fs = std::filesystem;

// A copy of the folder as it is at this moment, while the writer goes on: what the disk holds
// when the process is killed (every write handed to the system is in it; the copy may even
// catch a fragment half written, as a kill can).
// What a crash leaves in `folder`, copied while the writer goes on. The journals are copied
// before the chunks: a chunk is finished and flushed before its journal goes, so a chunk copied
// after its journal was found gone is whole, and one copied half-finished still has its journal
// in the copy. (Copied in the other order, a chunk could be taken mid-finish and its journal
// then be gone: an interruption no crash can make.)
fs::path snapshot(const fs::path& folder) {
    const auto copy = test::makeTempDir("ov-killed");
    const auto copyFile = [&](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        if (in) std::ofstream(copy / file.filename(), std::ios::binary) << in.rdbuf();
    };
    std::vector<fs::path> chunks;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".journal") {
            copyFile(entry.path());
        } else {
            chunks.push_back(entry.path());
        }
    }
    for (const auto& chunk : chunks) {
        copyFile(chunk);
    }
    return copy;
}

double playLength(const fs::path& file) {
    const auto info = platform::inspectMovieFile(file);
    const auto* video = info.first(platform::MediaType::video);
    return video ? video->endSeconds() : 0;
}

// The recording is interrupted at several points, chunk switches among them: the finished
// chunks and the recovered one hold all but the last fraction of a second of what was recorded,
// and the recovered chunk is what every chunk is: one index, both tracks, a key frame first.
TEST(InterruptedChunkTest, TheChunkBeingWrittenIsRecoveredToTheLastFraction) {
    Recording rec(true);
    rec.writer().chunkSize = 160 * 1024;
    rec.setUp(std::pair{320, 240}, true);
    rec.start();
    const double frame = 1.0 / 30;
    int checked = 0;
    for (int stop : {12, 45, 70, 100, 133}) {
        while (rec.frames() < stop) {
            rec.feed();
        }
        const double recorded = rec.frames() * frame;
        const auto killed = snapshot(rec.folder());
        SCOPED_TRACE("interrupted after " + std::to_string(recorded) + " s");

        // The finished chunks have no journal; the one being written has.
        double kept = 0;
        int number = 1;
        for (;; ++number) {
            const auto chunk = killed / rec.writer().chunkURL(number).filename();
            if (fs::exists(platform::MovieJournal::pathFor(chunk))) {
                break;
            }
            ASSERT_TRUE(fs::exists(chunk)) << "no journal beside the chunk being written";
            kept += playLength(chunk);
        }
        const auto chunk = killed / rec.writer().chunkURL(number).filename();
        const auto recovered = platform::recoverMovieJournal(chunk);
        double recoveredSeconds = 0;
        if (recovered.isSuccess()) {
            recoveredSeconds = recovered->seconds;
            EXPECT_FALSE(fs::exists(platform::MovieJournal::pathFor(chunk)));
            EXPECT_TRUE(test::firstVideoPacketIsKey(chunk));
            const auto probe = platform::MediaProbe::probe(chunk);
            ASSERT_TRUE(probe.ok()) << probe.error;
            ASSERT_EQ(probe.streams.size(), 2u);
            EXPECT_EQ(probe.streams[0].codecType, "audio");
            EXPECT_EQ(probe.streams[1].codecType, "video");
            EXPECT_NEAR(probe.streams[1].startSeconds, 0, 1e-3);
            // The sound, written ahead of the picture waiting in the encoder, ends with it (to
            // within the packet that spans its end).
            EXPECT_LE(probe.streams[0].startSeconds + probe.streams[0].durationSeconds,
                      recovered->seconds + 1024.0 / 44100);
            std::string log;
            EXPECT_TRUE(test::decodesCleanly(chunk, &log)) << log;
            EXPECT_NEAR(playLength(chunk), recoveredSeconds, 1e-3);
        } else {
            // Nothing of it whole yet (a picture takes the encoder's latency to come out).
            EXPECT_TRUE(fs::exists(platform::MovieJournal::pathFor(chunk))) << "a failed recovery keeps the journal";
        }
        const double lost = recorded - (kept + recoveredSeconds);
        EXPECT_GE(lost, 0);
        EXPECT_LT(lost, 1.0) << "kept " << kept << " s and recovered " << recoveredSeconds << " s";
        fs::remove_all(killed);
        ++checked;
    }
    EXPECT_EQ(checked, 5);
    rec.stopChunked();
    ASSERT_TRUE(rec.waitIdle());
    for (const auto& name : rec.files()) {
        EXPECT_FALSE(name.ends_with(".journal")) << "a closed chunk keeps its journal: " << name;
    }
    fs::remove_all(rec.folder());
}

// Where a file's sound starts (its first packet as ffprobe places it, edit lists applied), where
// it is heard to end, and the end of its picture, in seconds.
struct SoundEnds {
    double firstStart = 0;
    double lastEnd = 0;
    double pictureEnd = 0;
};
SoundEnds soundEnds(const fs::path& file) {
    SoundEnds ends;
    const auto packets = test::runMediaTool("ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                                                        "packet=pts_time", "-of", "csv=p=0", "file:" + file.string()});
    std::istringstream packetLines(packets.standardOutput);
    for (std::string line; std::getline(packetLines, line);) {
        if (std::sscanf(line.c_str(), "%lf", &ends.firstStart) == 1) break;
    }
    // The end is taken from the decoded sound, not from the last packet's duration: when a file's
    // sound starts after its picture (the packet over the cut went to the file before), its edit
    // list begins with an empty edit, and ffprobe shortens that file's last packet by the empty
    // edit's length although the whole packet is played.
    const auto frames = test::runMediaTool(
        "ffprobe", {"-v", "error", "-select_streams", "a:0", "-show_entries",
                    "stream=sample_rate:frame=pts_time,nb_samples", "-of", "csv=p=0", "file:" + file.string()});
    std::istringstream frameLines(frames.standardOutput);
    double rate = 0, lastPts = 0;
    int lastSamples = 0;
    for (std::string line; std::getline(frameLines, line);) {
        double pts = 0;
        int samples = 0;
        const int read = std::sscanf(line.c_str(), "%lf,%d", &pts, &samples);
        if (read == 2) {
            lastPts = pts;
            lastSamples = samples;
        } else if (read == 1) {
            rate = pts;
        }
    }
    ends.lastEnd = rate > 0 ? lastPts + lastSamples / rate : 0;
    ends.pictureEnd = playLength(file);
    return ends;
}

// A chunk recovered from its journal is placed as the chunk closed normally: the first chunk's
// sound starts with its picture (the encoder's priming skipped by its edit list, not played), a
// later chunk's sound starts where the sound of the chunk before ends, to the millisecond. The
// journal used to move its tracks to start together and the recovery to shift them by the
// picture alone: the first chunk played its priming (the sound 23 ms late) and a later one
// started its sound early, over the end of the chunk before.
TEST(InterruptedChunkTest, ARecoveredChunkKeepsItsSoundWhereTheClosedChunkHasIt) {
    Recording rec(true);
    rec.writer().chunkSize = 120 * 1024;
    rec.setUp(std::pair{320, 240}, true);
    rec.start();
    struct Recovered {
        int number;
        fs::path folder;
    };
    std::vector<Recovered> recovered;
    for (int stop : {20, 40, 60, 80, 100, 120}) {
        while (rec.frames() < stop) {
            rec.feed();
        }
        const auto killed = snapshot(rec.folder());
        int number = 1;
        while (!fs::exists(platform::MovieJournal::pathFor(killed / rec.writer().chunkURL(number).filename()))) {
            ++number;
            ASSERT_LT(number, 100);
        }
        if (platform::recoverMovieJournal(killed / rec.writer().chunkURL(number).filename())) {
            recovered.push_back({number, killed});
        } else {
            fs::remove_all(killed);
        }
    }
    rec.stopChunked();
    ASSERT_TRUE(rec.waitIdle());
    bool first = false, later = false;
    for (const auto& r : recovered) {
        const auto name = rec.writer().chunkURL(r.number).filename();
        SCOPED_TRACE("chunk " + std::to_string(r.number) + " recovered");
        const SoundEnds closed = soundEnds(rec.folder() / name);
        const SoundEnds back = soundEnds(r.folder / name);
        EXPECT_NEAR(back.firstStart, closed.firstStart, 1e-3) << "the closed chunk's sound starts elsewhere";
        if (r.number == 1) {
            first = true;
            // The encoder's priming lies one packet before the picture, where the edit list skips it.
            EXPECT_NEAR(back.firstStart, -1024.0 / 44100, 1e-3) << "the priming is played";
            const auto probe = platform::MediaProbe::probe(r.folder / name);
            ASSERT_TRUE(probe.ok() && probe.firstStream("audio")) << probe.error;
            EXPECT_NEAR(probe.firstStream("audio")->startSeconds, 0, 1e-3)
                << "the sound does not start with the picture";
        } else {
            later = true;
            const SoundEnds before = soundEnds(r.folder / rec.writer().chunkURL(r.number - 1).filename());
            const double gap = back.firstStart - (before.lastEnd - before.pictureEnd);
            EXPECT_NEAR(gap, 0, 1e-3) << "the sound at the boundary before the chunk";
        }
        fs::remove_all(r.folder);
    }
    EXPECT_TRUE(first) << "no first chunk was recovered";
    EXPECT_TRUE(later) << "no later chunk was recovered";
    fs::remove_all(rec.folder());
}

} // namespace
} // namespace ov
