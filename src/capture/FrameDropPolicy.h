#pragma once

#include <algorithm>

namespace ov {

// Which video frames to leave out when the encoder falls behind. Sound is never left out. Up
// to half the backlog limit every frame is kept; above it single frames are left out, spread
// out — one in every few, more often as the backlog grows, never two in a row — so the picture
// stutters a little instead of losing a stretch. Only a full backlog (the memory bound) leaves
// out every frame that comes.
class FrameDropPolicy {
public:
    explicit FrameDropPolicy(int backlogLimit) : limit_(backlogLimit) {}

    // `backlog`: frames waiting for the encoder. True: leave this frame out.
    bool shouldDrop(int backlog) {
        if (backlog >= limit_) {
            keptSinceDrop_ = 0;
            return true;
        }
        const int half = limit_ / 2;
        if (backlog < half) {
            ++keptSinceDrop_;
            return false;
        }
        // From one in (half + 1) at half the limit to one in two just below it.
        const int interval = std::max(2, limit_ - backlog + 1);
        if (keptSinceDrop_ + 1 >= interval) {
            keptSinceDrop_ = 0;
            return true;
        }
        ++keptSinceDrop_;
        return false;
    }

private:
    int limit_;
    int keptSinceDrop_ = 0;
};

} // namespace ov
