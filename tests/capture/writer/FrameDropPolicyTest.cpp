#include "capture/FrameDropPolicy.h"

#include "platform/media/AssetWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace ov {
namespace {

using platform::AssetWriterInput;

struct Outcome {
    int dropped = 0;
    int longestRun = 0; // most frames dropped in a row
};

// Frames offered while the backlog follows `backlogs`, one value per frame.
Outcome offer(const std::vector<int>& backlogs, int limit) {
    FrameDropPolicy policy;
    Outcome o;
    int run = 0;
    for (int backlog : backlogs) {
        if (policy.shouldDrop(backlog, limit)) {
            ++o.dropped;
            o.longestRun = std::max(o.longestRun, ++run);
        } else {
            run = 0;
        }
    }
    return o;
}

// 120 frames offered while the backlog stays at `backlog`.
Outcome offer(int backlog, int limit) { return offer(std::vector<int>(120, backlog), limit); }

// The backlog of an encoder that takes `stall` frames' time before its first frame and then
// encodes `catchUp` frames in the time of one, while a frame comes every frame time.
std::vector<int> stallThenCatchUp(int stall, int catchUp) {
    std::vector<int> backlogs;
    int backlog = 0;
    for (int i = 0; i < stall; ++i) backlogs.push_back(backlog++);
    while (backlog > 0) {
        backlogs.push_back(backlog);
        backlog = std::max(0, backlog + 1 - catchUp);
    }
    return backlogs;
}

// A sawtooth: an encoder sharing its core with other work falls behind by up to `depth` frames
// and catches up again, `rounds` times.
std::vector<int> sawtooth(int depth, int rounds) {
    std::vector<int> backlogs;
    for (int r = 0; r < rounds; ++r) {
        for (int b = 0; b < depth; ++b) backlogs.push_back(b);
        for (int b = depth; b > 0; b -= 2) backlogs.push_back(b);
    }
    return backlogs;
}

TEST(FrameDropPolicyTest, DropsSingleFramesSpreadOutAndMoreAsTheBacklogGrows) {
    for (const int limit : {10, 15, 64, 90}) {
        SCOPED_TRACE(limit);
        const int spread = std::min(FrameDropPolicy::spreadFrames, limit / 2);
        EXPECT_EQ(offer(0, limit).dropped, 0);
        EXPECT_EQ(offer(limit - spread - 1, limit).dropped, 0) << "below the spread every frame is kept";
        int previous = 0;
        for (int backlog = limit - spread; backlog < limit; ++backlog) {
            SCOPED_TRACE(backlog);
            const auto o = offer(backlog, limit);
            EXPECT_GT(o.dropped, previous) << "a larger backlog leaves out more";
            EXPECT_EQ(o.longestRun, 1) << "never two frames in a row";
            previous = o.dropped;
        }
        EXPECT_EQ(offer(limit - 1, limit).dropped, 60) << "just below the limit: every other frame";
        EXPECT_EQ(offer(limit, limit).dropped, 120) << "a full backlog keeps nothing";
    }
}

// The start of a recording (the encoder's first frame takes a third of a second) and an encoder
// sharing its core with other work (falling a second behind, again and again) leave out nothing
// at the sizes people record; an encoder that never catches up is still bounded.
TEST(FrameDropPolicyTest, TheEncodersStartAndABusyCoreLeaveOutNothingUpToTheLimit) {
    struct Case {
        const char* what;
        int width, height;
    };
    for (const auto& c : {Case{"1080p", 1920, 1080}, Case{"1440p", 2560, 1440}, Case{"720p", 1280, 720}}) {
        SCOPED_TRACE(c.what);
        const int limit = AssetWriterInput::videoBacklogLimitFor(c.width, c.height);
        EXPECT_EQ(offer(stallThenCatchUp(10, 2), limit).dropped, 0) << "the encoder's start";
        EXPECT_EQ(offer(stallThenCatchUp(20, 2), limit).dropped, 0) << "a slow start";
        if (limit >= 2 * 30) {
            EXPECT_EQ(offer(sawtooth(30, 10), limit).dropped, 0) << "a second behind, ten times";
        }
        std::vector<int> neverCatchesUp;
        for (int b = 0; b < 600; ++b) neverCatchesUp.push_back(std::min(b, limit));
        EXPECT_GT(offer(neverCatchesUp, limit).dropped, 0) << "the memory bound holds";
    }
}

// The backlog holds pictures of the encoded size: its limit follows the size so that the memory
// it may take stays within the bound (but never under a third of a second).
TEST(FrameDropPolicyTest, TheBacklogLimitKeepsItsMemoryBounded) {
    struct Case {
        int width, height;
        int atLeast;
    };
    for (const auto& c : {Case{640, 480, 90}, Case{1280, 720, 90}, Case{1920, 1080, 60}, Case{2560, 1440, 30},
                          Case{3840, 2160, 10}, Case{7680, 4320, 10}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const int limit = AssetWriterInput::videoBacklogLimitFor(c.width, c.height);
        EXPECT_GE(limit, c.atLeast);
        EXPECT_LE(limit, AssetWriterInput::maxVideoBacklog);
        const long long pictureBytes = static_cast<long long>(c.width) * c.height * 3 / 2;
        if (limit > AssetWriterInput::minVideoBacklog) {
            EXPECT_LE(limit * pictureBytes, AssetWriterInput::videoBacklogBytes);
        }
    }
}

} // namespace
} // namespace ov
