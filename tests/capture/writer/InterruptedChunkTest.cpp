// What a crash leaves of the chunk being written: its journal, readable up to its last whole
// fragment, is turned into an ordinary chunk.

#include "WriterDriver.h"

#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ov {
namespace {

using test::Recording;
namespace fs = std::filesystem;

// A copy of the folder as it is at this moment, while the writer goes on: what the disk holds
// when the process is killed (every write handed to the system is in it; the copy may even
// catch a fragment half written, as a kill can).
fs::path snapshot(const fs::path& folder) {
    const auto copy = test::makeTempDir("ov-killed");
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ofstream(copy / entry.path().filename(), std::ios::binary) << in.rdbuf();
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

} // namespace
} // namespace ov
