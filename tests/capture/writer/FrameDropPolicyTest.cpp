#include "capture/FrameDropPolicy.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

struct Outcome {
    int dropped = 0;
    int longestRun = 0; // most frames dropped in a row
};

// 120 frames offered while the backlog stays at `backlog`.
Outcome offer(int backlog, int limit = 15) {
    FrameDropPolicy policy(limit);
    Outcome o;
    int run = 0;
    for (int i = 0; i < 120; ++i) {
        if (policy.shouldDrop(backlog)) {
            ++o.dropped;
            o.longestRun = std::max(o.longestRun, ++run);
        } else {
            run = 0;
        }
    }
    return o;
}

TEST(FrameDropPolicyTest, DropsSingleFramesSpreadOutAndMoreAsTheBacklogGrows) {
    EXPECT_EQ(offer(0).dropped, 0);
    EXPECT_EQ(offer(6).dropped, 0) << "below half the limit every frame is kept";
    int previous = 0;
    for (int backlog = 7; backlog < 15; ++backlog) {
        SCOPED_TRACE(backlog);
        const auto o = offer(backlog);
        EXPECT_GT(o.dropped, previous) << "a larger backlog leaves out more";
        EXPECT_EQ(o.longestRun, 1) << "never two frames in a row";
        previous = o.dropped;
    }
    EXPECT_EQ(offer(14).dropped, 60) << "just below the limit: every other frame";
    EXPECT_EQ(offer(15).dropped, 120) << "a full backlog keeps nothing";
}

} // namespace
} // namespace ov
