// The crash journal beside a movie being written, fed packets as the writer hands them over.

#include "platform/media/MovieJournal.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <memory>
#include <vector>

namespace ov {
namespace {

namespace fs = std::filesystem;

struct InputCloser {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPointer = std::unique_ptr<AVPacket, PacketFree>;

// A chunk's sound can begin before the chunk does: its first sound packet (the encoder's priming,
// or sound stamped a little ahead of the first picture) lies wholly before zero. The movie cuts it
// with its edit list; the journal, which has none, used to take it as its track's first sample at
// zero with a negative length, and FFmpeg's muxer aborted the whole process when the first
// fragment closed. The journal keeps every packet at its time (one second later), and stays
// recoverable.
TEST(MovieJournalTest, SoundThatEndsBeforeTheChunkBeginsLeavesTheJournalWhole) {
    const fs::path folder = test::makeTempDir("ov-journal");
    const fs::path source = folder / "source.mp4";
    ASSERT_TRUE(test::writeTestMovie(source, 1.0, 30, true).succeeded());

    AVFormatContext* opened = nullptr;
    ASSERT_EQ(avformat_open_input(&opened, source.c_str(), nullptr, nullptr), 0);
    const std::unique_ptr<AVFormatContext, InputCloser> input(opened);
    ASSERT_GE(avformat_find_stream_info(input.get(), nullptr), 0);
    const int video = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int sound = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    ASSERT_GE(sound, 0);
    std::vector<PacketPointer> pictures;
    PacketPointer firstSound;
    for (PacketPointer packet(av_packet_alloc()); av_read_frame(input.get(), packet.get()) >= 0;
         packet.reset(av_packet_alloc())) {
        if (packet->stream_index == video) {
            pictures.push_back(std::move(packet));
        } else if (packet->stream_index == sound && !firstSound) {
            firstSound = std::move(packet);
        }
    }
    ASSERT_GT(pictures.size(), 20u);
    ASSERT_TRUE(firstSound);
    ASSERT_GT(firstSound->duration, 0);

    const fs::path movie = folder / "captured-01.mp4";
    {
        platform::MovieJournal journal(movie, *input);
        journal.write(*pictures.front());
        // Sound from three of its packets' lengths before the chunk began, as the writer hands it
        // over (in the movie's time base), then the pictures on past the first fragment.
        firstSound->pts = firstSound->dts = -3 * firstSound->duration;
        journal.write(*firstSound);
        for (std::size_t i = 1; i < pictures.size(); ++i) journal.write(*pictures[i]);
        // The journal is dropped without being ended, as by a crash.
    }
    const auto recovered = platform::recoverMovieJournal(movie);
    ASSERT_TRUE(recovered) << recovered.error()->localizedDescription << " " << recovered.error()->detail;
    EXPECT_GT(recovered->videoFrames, 20);
    fs::remove_all(folder);
}

} // namespace
} // namespace ov
