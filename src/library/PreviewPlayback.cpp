/*
 * Keeps the play, end and sound state from the player's reports and the user's controls, and
 * decides the next toggle from it.
 */
#include "library/PreviewPlayback.h"

#include <algorithm>
#include <cmath>

namespace ov {

void PreviewPlayback::rateChanged(double rate) {
    playing_ = rate != 0.0;
    if (playing_) ended_ = false;
}

void PreviewPlayback::reachedEnd() {
    playing_ = false;
    ended_ = true;
}

PreviewPlayback::Toggle PreviewPlayback::toggle() const {
    if (playing_) return Toggle::pause;
    return ended_ ? Toggle::restart : Toggle::play;
}

void PreviewPlayback::setVolume(double level) {
    volume_ = std::isfinite(level) ? std::clamp(level, 0.0, 1.0) : volume_;
    muted_ = volume_ == 0.0;
}

void PreviewPlayback::toggleMute() {
    if (muted_) {
        // After setVolume(0) no level is left to return to, so unmuting gives 1.0; a mute at 0.4
        // returns to 0.4.
        if (volume_ == 0.0) volume_ = 1.0;
        muted_ = false;
    } else {
        muted_ = true;
    }
}

} // namespace ov
