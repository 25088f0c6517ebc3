/*
 * Shows a play position as a slider between two time texts. Each update formats the elapsed and
 * remaining seconds, maps their quotient onto the slider's integer steps and lays the labels out
 * again, since their widths follow the text. Resizing places the slider and then the labels.
 */
#include "library/VideoPlayerScrubber.h"

#include <QLabel>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace ov {

namespace {

QLabel* makeTimeLabel(QWidget* parent) {
    auto* label = new QLabel(QStringLiteral("00:00:00"), parent);
    QFont font = label->font();
    font.setPixelSize(12);
    label->setFont(font);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(0.8 * 255)));
    label->setPalette(palette);
    return label;
}

} // namespace

VideoPlayerScrubber::VideoPlayerScrubber(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("VideoPlayerScrubber"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, sliderSteps);
    // Value changes are signalled during a drag, not just on release.
    slider_->setTracking(true);
    slider_->setStyleSheet(QStringLiteral("QSlider::sub-page:horizontal { background: rgb(255, 149, 0); }"));
    currentTimeLabel_ = makeTimeLabel(this);
    remainingTimeLabel_ = makeTimeLabel(this);
}

double VideoPlayerScrubber::value() const { return static_cast<double>(slider_->value()) / sliderSteps; }

std::string VideoPlayerScrubber::formatTime(double seconds) {
    // The cast below is undefined for a double outside the range of long long (about 9.22e18), so
    // such values stop here along with NaN and infinity.
    if (!std::isfinite(seconds) || std::fabs(seconds) >= 9.2e18) return "--:--:--";
    const long long whole = static_cast<long long>(seconds); // toward zero
    // For 3725.9 seconds: whole is 3725, hours 1, minutes 62 - 60 = 2, rest 5, which gives
    // "01:02:05".
    const long long hours = whole / 3600;
    const long long minutes = whole / 60 - hours * 60;
    const long long rest = whole % 60;
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", hours, minutes, rest);
    return text;
}

double VideoPlayerScrubber::position(double currentSeconds, double durationSeconds) {
    if (std::isnan(currentSeconds) || std::isnan(durationSeconds)) return 0;
    const float fraction = static_cast<float>(currentSeconds) / static_cast<float>(durationSeconds);
    // A zero duration divides to infinity or NaN and lands here as 0. The result can still lie
    // outside 0 to 1; update() clamps it.
    return std::isfinite(fraction) ? fraction : 0;
}

void VideoPlayerScrubber::update(double currentSeconds, double durationSeconds) {
    currentTimeLabel_->setText(QString::fromStdString(formatTime(currentSeconds)));
    remainingTimeLabel_->setText(QStringLiteral("-") +
                                 QString::fromStdString(formatTime(durationSeconds - currentSeconds)));
    const QSignalBlocker quiet(slider_); // showing the position is not a seek
    // 30 of 120 seconds is 0.25, so step 250; a time past the end stays at step 1000.
    slider_->setValue(qRound(std::clamp(position(currentSeconds, durationSeconds), 0.0, 1.0) * sliderSteps));
    placeLabels(); // a longer text ("-", more hour digits) keeps all its characters
}

void VideoPlayerScrubber::resizeEvent(QResizeEvent*) {
    // A bar 400 wide gets a slider of 280 starting at 60, leaving 60 at each end for the labels.
    const int sliderWidth = qRound(width() * 0.7);
    slider_->setGeometry((width() - sliderWidth) / 2, 0, sliderWidth, height());
    placeLabels();
}

void VideoPlayerScrubber::placeLabels() {
    // Sizes come first, because the right label's x is computed from its width.
    currentTimeLabel_->adjustSize();
    remainingTimeLabel_->adjustSize();
    currentTimeLabel_->move(8, (height() - currentTimeLabel_->height()) / 2);
    remainingTimeLabel_->move(width() - 8 - remainingTimeLabel_->width(),
                              (height() - remainingTimeLabel_->height()) / 2);
}

} // namespace ov
