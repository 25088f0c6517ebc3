/*
 * Holds at most one delayed call on a single-shot Qt timer, so scheduling again restarts the wait
 * and replaces the call.
 */
#include "foundation/OneShotClock.h"

#include <QTimer>

namespace ov {

namespace {

class MainThreadClock final : public OneShotClock {
public:
    MainThreadClock() {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // The call is moved out and the slot emptied before it runs, so work that schedules
            // again from inside itself keeps its new call.
            auto work = std::move(work_);
            work_ = nullptr;
            if (work) work();
        });
    }
    void schedule(std::chrono::milliseconds delay, std::function<void()> work) override {
        work_ = std::move(work);
        timer_.start(delay);
    }
    void cancelScheduled() override {
        timer_.stop();
        work_ = nullptr;
    }
    bool hasScheduled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
    std::function<void()> work_;
};

} // namespace

std::unique_ptr<OneShotClock> OneShotClock::makeMainThreadClock() { return std::make_unique<MainThreadClock>(); }

} // namespace ov
