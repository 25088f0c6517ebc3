#include "templates/ChaseSeek.h"

namespace ov {

void ChaseSeek::seekSmoothly(double target, bool ready) {
    if (target == chaseTime_) return;
    chaseTime_ = target;
    if (isSeekInProgress_) return; // the running seek picks the new target up when it ends
    if (ready) seekToChaseTime();
}

void ChaseSeek::seekToChaseTime() {
    isSeekInProgress_ = true;
    const double sought = chaseTime_;
    std::weak_ptr<int> generation = generation_;
    const int current = *generation_;
    seek_(sought, [this, generation, current, sought] {
        auto alive = generation.lock();
        if (!alive || *alive != current) return; // the seeker is gone or was reset
        if (sought == chaseTime_ || (isReady && !isReady())) {
            isSeekInProgress_ = false;
            return;
        }
        seekToChaseTime();
    });
}

void ChaseSeek::reset() {
    ++*generation_;
    chaseTime_ = 0;
    isSeekInProgress_ = false;
}

} // namespace ov
