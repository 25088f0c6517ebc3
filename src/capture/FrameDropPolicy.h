#pragma once

#include <algorithm>

namespace ov {

// Which video frames to leave out when the encoder falls behind. Sound is never left out. Every
// frame is kept until the backlog comes within `spreadFrames` of its limit (or half of it, for a
// small limit); from there single frames are left out, spread out — one in every few, more
// often as the backlog grows, never two in a row — so the picture stutters a little instead of
// losing a stretch. Only a full backlog (the memory bound) leaves out every frame that comes.
// The limit is the input's (it depends on the picture size) and is passed with each frame.
class FrameDropPolicy {
public:
    static constexpr int spreadFrames = 8;

    // `backlog`: frames waiting for the encoder, `limit`: most frames that may wait. True: leave
    // this frame out.
    bool shouldDrop(int backlog, int limit) {
        if (backlog >= limit) {
            keptSinceDrop_ = 0;
            return true;
        }
        const int spread = std::min(spreadFrames, limit / 2);
        if (backlog < limit - spread) {
            ++keptSinceDrop_;
            return false;
        }
        // From one in (spread + 1) where dropping starts to one in two just below the limit.
        const int interval = std::max(2, limit - backlog + 1);
        if (keptSinceDrop_ + 1 >= interval) {
            keptSinceDrop_ = 0;
            return true;
        }
        ++keptSinceDrop_;
        return false;
    }

private:
    int keptSinceDrop_ = 0;
};

} // namespace ov
