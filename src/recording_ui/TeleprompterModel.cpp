/*
 * Keeps a teleprompter's scroll offset and its two stored settings, and supplies a clock built on
 * Qt timers. The settings are read at construction and written back when a setter really changes
 * them. tick() lowers the offset by a tenth of the speed unless a pause or a quiet input level
 * holds it.
 */
#include "recording_ui/TeleprompterModel.h"

#include "foundation/FlagDefaults.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// Its timers run in the event loop of the thread that creates it.
class MainThreadClock final : public TeleprompterClock {
public:
    MainThreadClock() {
        delayed_.setSingleShot(true);
        QObject::connect(&ticks_, &QTimer::timeout, [this] {
            if (tick_) tick_();
        });
        QObject::connect(&delayed_, &QTimer::timeout, [this] {
            // The work is moved out and the member emptied before the call, so work that schedules
            // a successor does not have it wiped afterwards.
            auto work = std::move(work_);
            work_ = nullptr;
            if (work) work();
        });
    }
    void startTicking(std::function<void()> tick) override {
        tick_ = std::move(tick);
        ticks_.start(tickInterval);
    }
    void stopTicking() override { ticks_.stop(); }
    bool isTicking() const override { return ticks_.isActive(); }
    // One slot: a second call replaces the waiting work and restarts the delay.
    void schedule(std::chrono::milliseconds delay, std::function<void()> work) override {
        work_ = std::move(work);
        delayed_.start(delay);
    }
    void cancelScheduled() override {
        delayed_.stop();
        work_ = nullptr;
    }
    bool hasScheduled() const override { return delayed_.isActive(); }

private:
    QTimer ticks_;
    QTimer delayed_;
    std::function<void()> tick_;
    std::function<void()> work_;
};

} // namespace

std::unique_ptr<TeleprompterClock> TeleprompterClock::makeMainThreadClock() {
    return std::make_unique<MainThreadClock>();
}

TeleprompterModel::TeleprompterModel()
    : liveLevel([] {
          return userDefaultsFloat(Defaults::referenceNoiseLevel.key, Defaults::referenceNoiseLevel.defaultValue);
      }) {
    const double stored = userDefaultsCGFloat(Defaults::scrollSpeed.key, Defaults::scrollSpeed.defaultValue);
    // Converting a double beyond int's range is undefined, hence the inner clamp before the cast;
    // NaN and infinities take the default. Fractions are cut off, so 12.7 becomes 12 before the
    // range is applied.
    speed_ = std::isfinite(stored)
                 ? std::clamp(static_cast<int>(std::clamp(stored, -1e9, 1e9)), minimumSpeed, maximumSpeed)
                 : static_cast<int>(Defaults::scrollSpeed.defaultValue);
    pauseOnSilence_ = userDefaultsBool(Defaults::isPauseOnSilence.key, Defaults::isPauseOnSilence.defaultValue);
}

void TeleprompterModel::setSpeed(int speed) {
    // Clamped before comparing, so asking for more at the limit stores nothing.
    speed = std::clamp(speed, minimumSpeed, maximumSpeed);
    if (speed == speed_) {
        return;
    }
    speed_ = speed;
    ov::setScrollSpeed(speed);
}

void TeleprompterModel::setPauseOnSilence(bool on) {
    if (on == pauseOnSilence_) {
        return;
    }
    pauseOnSilence_ = on;
    // The qualifier reaches the storing function; unqualified, the name would be this method,
    // which would return at once without storing.
    ov::setPauseOnSilence(on);
}

void TeleprompterModel::startScrolling(double textHeight) { offset += textHeight; }

bool TeleprompterModel::holds() const {
    // Compared as the stored level is kept: in single precision.
    return isPaused || (pauseOnSilence_ && static_cast<float>(referenceLevel) > liveLevel());
}

void TeleprompterModel::tick() {
    if (!holds()) {
        // Dividing by 10.0 keeps the fraction: speed 15 moves 1.5 a tick.
        offset -= speed_ / 10.0;
    }
}

std::string TeleprompterModel::scriptText(const std::string& content) { return content + "\n\n\n"; }

} // namespace ov
