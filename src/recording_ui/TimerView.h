#pragma once

#include "foundation/controls/BaseView.h"
#include "foundation/controls/NSLabel.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/ImageView.h"

#include <QSize>

#include <functional>
#include <string>
#include <vector>

namespace ov {

// The elapsed-time badge of a recording: a dark rounded rectangle with a blinking red dot and the
// recorded time as "hh:mm:ss". It follows "Timer Update" and holds still (a steady dot, the last
// time) while the recording is paused. It takes no mouse events.
class TimerView final : public BaseView {
    Q_OBJECT
public:
    // The time text of a number of seconds: whole seconds (truncated; a negative or non-number
    // value counts as 0) as "%02i:%02i:%02i"; the hours widen past two digits.
    static QString formatTime(double seconds);

    explicit TimerView(QWidget* parent = nullptr);
    ~TimerView() override;
    void setupView() override;

    // Whether the recording is paused now; by default the recording manager's recorder.
    std::function<bool()> isPaused;

    NSLabel* timerLabel() const { return timerLabel_; }
    BaseView* indicationLayer() const { return indication_; }
    platform::ImageView* speakerImageView();
    QSize indicationLayerSize{8, 8};

    void startBlinking();
    bool isBlinking() const;
    // The badge of a microphone-only recording: a speaker at its trailing edge, the time moved left.
    void applyMicrophoneOnlyVariant();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutParts();
    void pauseChanged();

    NSLabel* timerLabel_ = nullptr;
    BaseView* indication_ = nullptr;
    platform::ImageView* speaker_ = nullptr;
    std::vector<platform::ObserverToken> observers_;
};

// The recording's blinking dot: "opacity" from 0 to 1 and back, for ever, under the key
// "opacity_animation"; nothing when it already blinks.
void startBlinking(platform::Layer& layer, int halfPeriodMs);

// Whether the current recording is paused, asked of the recording manager.
bool recorderIsPaused();

} // namespace ov
