#pragma once

#include <functional>
#include <memory>

namespace ov {

// Seeking while the user drags a time slider: at most one seek runs at a time, and the player
// always ends at the last time asked for. A request while a seek runs only moves the target;
// when the running seek ends at a time that is no longer the target, the next seek goes there.
class ChaseSeek {
public:
    // Starts a seek to `seconds` and calls `done` (later, on the main thread) when it has ended.
    using Seek = std::function<void(double seconds, std::function<void()> done)>;

    explicit ChaseSeek(Seek seek) : seek_(std::move(seek)) {}

    // `ready`: the player's item can seek now; when it cannot, the target is only remembered.
    void seekSmoothly(double target, bool ready);
    // Where the seek should end (the newest target).
    double chaseTime() const { return chaseTime_; }
    bool isSeekInProgress() const { return isSeekInProgress_; }
    // Forgets the target and any seek in flight (a new clip starts at 0).
    void reset();
    // Whether the player can seek now (asked when a seek ends, before chasing a newer target).
    std::function<bool()> isReady;

private:
    void seekToChaseTime();

    Seek seek_;
    double chaseTime_ = 0;
    bool isSeekInProgress_ = false;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

} // namespace ov
