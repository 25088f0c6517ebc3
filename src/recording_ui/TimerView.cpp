/*
 * Shows a small badge with the elapsed recording time and a red dot that blinks while recording
 * runs. Timer notifications set the label and keep the dot blinking; the pause notification asks
 * isPaused and either steadies the dot or sets it blinking again. setupView creates the parts and
 * registers both observers, so it must run before the blinking and pause methods are used.
 * Placement is recomputed on resize and when the speaker icon appears.
 */
#include "recording_ui/TimerView.h"

#include "Tessakit/ViewHelpers.h"
#include "capture/RecordingManager.h"
#include "foundation/NotificationNames.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ImageAssets.h"

#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

namespace ov {

namespace {
const char* const blinkKey = "opacity_animation";
} // namespace

void startBlinking(platform::Layer& layer, int halfPeriodMs) {
    // Timer updates call this repeatedly; without the check each one would restart the fade from
    // zero.
    if (layer.hasAnimation(blinkKey)) return;
    // One cycle goes from clear to opaque and back, so it lasts two half periods: 500 gives a
    // cycle of 1000 ms. A loop count of -1 repeats it until it is removed.
    auto* animation = platform::makeKeyframeAnimation({0.0, 1.0, 0.0}, 2 * halfPeriodMs);
    animation->setLoopCount(-1);
    layer.addAnimation(blinkKey, "opacity", animation);
}

// Answers false when there is no manager or no recorder, so a badge shown before recording counts
// as not paused.
bool recorderIsPaused() {
    auto manager = RecordingManager::shared();
    auto recorder = manager ? manager->recorder() : nullptr;
    return recorder && recorder->isPaused();
}

// Fractions are cut off, not rounded: 3725.9 becomes 3725, giving 1 hour, 62 - 60 = 2 minutes and
// 5 seconds, "01:02:05". Negative, infinite and NaN input shows as zero, which also keeps the cast
// to an integer defined. Hours from 100 up simply take more digits.
QString TimerView::formatTime(double seconds) {
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(std::trunc(seconds)) : 0;
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 - hours * 60;
    return QString::asprintf("%02lld:%02lld:%02lld", hours, minutes, whole % 60);
}

TimerView::TimerView(QWidget* parent) : BaseView(parent), isPaused(recorderIsPaused) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

TimerView::~TimerView() {
    // Both observers are registered with a shared centre, which would otherwise keep their
    // callbacks after the badge is gone.
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
}

void TimerView::setupView() {
    BaseView::setupView();
    setBackgroundColor(NSColor::fromRGB(57, 57, 57, 0.85));
    setCornerRadius(5);
    timerLabel_ = platform::makeView<NSLabel>(this);
    setTextColor(*timerLabel_, Qt::white);
    QFont font = timerLabel_->font();
    font.setPixelSize(16);
    font.setWeight(QFont::Medium);
    timerLabel_->setFont(font);
    timerLabel_->setAlignment(Qt::AlignCenter);
    timerLabel_->setText(QStringLiteral("00:00:00"));

    QPointer<TimerView> self(this);
    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(NotificationName::timerUpdate.text(), platform::ObserverQueue::main,
                                            [self](const platform::Notification& notification) {
                                                if (!self) return;
                                                // A notification without a double leaves the last
                                                // time standing, but still keeps the dot blinking.
                                                if (const auto* seconds = notification.objectAs<double>()) {
                                                    self->timerLabel_->setText(formatTime(*seconds));
                                                }
                                                self->startBlinking();
                                            }));
    observers_.push_back(center.addObserver(NotificationName::pauseOrResumeRecording.text(),
                                            platform::ObserverQueue::main, [self](const platform::Notification&) {
                                                if (self) self->pauseChanged();
                                            }));
    indication_ = platform::makeView<BaseView>(this);
    indication_->setBackgroundColor(QColor(255, 59, 48));
    indication_->setCornerRadius(indicationLayerSize.width() / 2.0);
    // The animation changes the layer's opacity, not the widget, so a repaint has to be requested
    // whenever the layer changes.
    indication_->layer()->onChange = [self] {
        if (self && self->indication_) self->indication_->update();
    };
    layoutParts();
}

// Created on first request and hidden, so asking for the view does not alter the layout;
// applyMicrophoneOnlyVariant is what shows it.
platform::ImageView* TimerView::speakerImageView() {
    if (!speaker_) {
        speaker_ = platform::makeView<platform::ImageView>(this);
        speaker_->setImageScaling(platform::ImageScaling::proportionallyDown);
        speaker_->setImage(platform::namedImage("speaker.bold"));
        speaker_->hide();
    }
    return speaker_;
}

void TimerView::startBlinking() { ov::startBlinking(indication_->ensureLayer(), 500); }

bool TimerView::isBlinking() const { return indication_->layer() && indication_->layer()->hasAnimation(blinkKey); }

void TimerView::pauseChanged() {
    // An empty isPaused counts as not paused.
    if (isPaused && isPaused()) {
        // Paused: the dot stays, steady.
        indication_->layer()->removeAllAnimations();
        indication_->update();
    } else {
        startBlinking();
    }
}

void TimerView::applyMicrophoneOnlyVariant() {
    speakerImageView()->show();
    layoutParts();
}

void TimerView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    layoutParts();
}

void TimerView::layoutParts() {
    // A resize can arrive before setupView has created the parts.
    if (!timerLabel_) return;
    const QSize text = timerLabel_->sizeHint();
    QRect label(QPoint(0, 0), text);
    QPoint centre = rect().center();
    // isHidden reflects an explicit hide, whereas isVisible would stay false until the window is
    // shown. In a badge 120 by 30 the icon sits at x 95, y 5, and the time moves 6 to the left to
    // make room.
    if (speaker_ && !speaker_->isHidden()) { // also before the badge's window shows
        speaker_->setGeometry(width() - 5 - 20, (height() - 20) / 2, 20, 20);
        centre.rx() -= 6;
    }
    label.moveCenter(centre);
    timerLabel_->setGeometry(label);
    indication_->setGeometry(5, (height() - indicationLayerSize.height()) / 2, indicationLayerSize.width(),
                             indicationLayerSize.height());
}

} // namespace ov
