#include "platform/media/MediaEncoder.h"
#include "platform/media/SyntheticMedia.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace ov::platform {
namespace {

struct BufferDeleter {
    void operator()(AVBufferRef* buffer) const { av_buffer_unref(&buffer); }
};
using BufferPtr = std::unique_ptr<AVBufferRef, BufferDeleter>;

TEST(PicturePoolTest, KeepsOnlyAFewBuffersOnceABacklogIsLetGo) {
    auto pool = PicturePool::make(100'000, 2);
    std::vector<BufferPtr> backlog;
    for (int i = 0; i < 6; ++i) {
        backlog.emplace_back(pool->get());
        ASSERT_TRUE(backlog.back());
        ASSERT_GE(backlog.back()->size, 100'000u);
        std::memset(backlog.back()->data, i, 100'000); // every byte is writable
    }
    EXPECT_EQ(pool->held(), 6);
    backlog.clear();
    EXPECT_EQ(pool->idle(), 2);
    EXPECT_EQ(pool->held(), 2);

    // Kept buffers are handed out again before any new one is made.
    BufferPtr again(pool->get());
    BufferPtr second(pool->get());
    EXPECT_EQ(pool->idle(), 0);
    EXPECT_EQ(pool->held(), 2);
    BufferPtr third(pool->get());
    EXPECT_EQ(pool->held(), 3);
}

TEST(PicturePoolTest, BuffersHandedOutOutliveThePool) {
    auto pool = PicturePool::make(4096, 2);
    BufferPtr kept(pool->get());
    BufferPtr alsoKept(pool->get());
    BufferPtr idle(pool->get());
    idle.reset();
    pool.reset();
    std::memset(kept->data, 7, 4096);
    EXPECT_EQ(kept->data[4095], 7);
    kept.reset(); // goes back to the system (the sanitizer sees a use after free or a leak)
    alsoKept.reset();
}

// The encoder's converted pictures after a backlog: the encoder was behind, a dozen pictures
// waited for it, then it caught up. Only a few stay held for the rest of the recording.
TEST(PicturePoolTest, TheEncoderLetsGoOfABacklogsPictures) {
    auto encoder = VideoEncoder::make(VideoSettings{videoCodecH264, 640, 360, 1'000'000, 30, 30});
    ASSERT_TRUE(encoder.isSuccess());
    auto& e = **encoder;
    const auto source =
        synthetic::videoFrame(640, 360, synthetic::PixelFormat::bgr0, 1, MediaTime(0, 30), MediaTime(1, 30));
    std::vector<FramePtr> waiting(12);
    for (auto& picture : waiting) {
        ASSERT_EQ(e.convert(*source->frame(), picture), 0);
    }
    EXPECT_EQ(e.picturesHeld(), 12);
    waiting.clear();
    EXPECT_EQ(e.picturesHeld(), VideoEncoder::idlePicturesKept);

    FramePtr next;
    ASSERT_EQ(e.convert(*source->frame(), next), 0);
    EXPECT_EQ(e.picturesHeld(), VideoEncoder::idlePicturesKept);
}

} // namespace
} // namespace ov::platform
