/*
 * Draws three progress widgets: a row of pulsing bars, a ring that fills with a percentage, and a
 * status row that places two labels around such bars. The bars and the ring keep their animated
 * values in layers; each step of an animation asks the widget to repaint, and painting reads the
 * value as it stands at that moment. Model values are set to the end state at once, so a new
 * animation must start from the presented value to avoid a jump.
 */
#include "foundation/controls/ActivityIndicator.h"

#include "Tessakit/Localized.h"
#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/NSLabel.h"

#include <QLabel>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace ov {

// ActivityIndicator

ActivityIndicator::ActivityIndicator(QWidget* parent) : platform::View(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setupBoxLayers();
}

// Leaves the indicator hidden and stopped even if it was running, since the rebuilt boxes carry no
// pulse; startAnimating has to be called again. The layout comes first because the boxes are built
// from its size and spacing.
void ActivityIndicator::setSize(LayoutType size) {
    size_ = size;
    applyLayoutType();
    setupBoxLayers();
    isAnimating_ = false;
}

void ActivityIndicator::applyLayoutType() {
    switch (size_) {
    case LayoutType::small:
        itemSize = {2, 15};
        spacing = 4;
        break;
    case LayoutType::medium:
        itemSize = {4, 20};
        spacing = 6;
        break;
    case LayoutType::large:
        itemSize = {5, 25};
        spacing = 8;
        break;
    }
    updateGeometry();
}

void ActivityIndicator::setupBoxLayers() {
    boxLayers_.clear();
    platform::Layer& own = ensureLayer();
    own.removeAllAnimations();
    own.opacity = 0;
    for (int i = 0; i < boxCount; ++i) {
        auto box = std::make_unique<platform::Layer>();
        box->backgroundColor = tintColor;
        box->cornerRadius = itemSize.width() * 0.5;
        // Box i starts at i times width plus gap: with the medium layout (4 wide, 6 apart) at 0,
        // 10, 20 and so on. The frames are relative to the row, which painting moves to the
        // centre.
        box->frame = QRectF(i * itemSize.width() + i * spacing, 0, itemSize.width(), itemSize.height());
        // A box is no widget, so its changes have to be turned into a repaint of this view.
        box->onChange = [this] { update(); };
        boxLayers_.push_back(std::move(box));
    }
    hide();
}

// A row of n boxes has n - 1 gaps. It is centred in the view: 20-high boxes in a 40-high view
// start at y = 10.
QRectF ActivityIndicator::containerFrame() const {
    const QSizeF row(boxCount * itemSize.width() + (boxCount - 1) * spacing, itemSize.height());
    return QRectF(QPointF(width() / 2.0 - row.width() / 2, height() / 2.0 - row.height() / 2), row);
}

QSize ActivityIndicator::sizeHint() const {
    return QSizeF(boxCount * itemSize.width() + (boxCount - 1) * spacing, itemSize.height()).toSize();
}

void ActivityIndicator::startAnimating() {
    show();
    platform::Layer& own = ensureLayer();
    // Read before the model opacity changes, so a start during a fade-out goes on from what is on
    // screen.
    const qreal from = own.presentationOpacity();
    own.opacity = 1;
    auto* fadeIn = platform::makeBasicAnimation(from, 1.0, fadeDurationMs);
    connect(fadeIn, &QVariantAnimation::finished, this, &ActivityIndicator::animationDidStop);
    own.addAnimation("fade_in", "opacity", fadeIn);

    // Each box's cycle, shifted by its stagger: rest, grow, shrink back, rest.
    const double cycle = durationOfOneCycle();
    // All boxes share one cycle length and differ only in when they grow, so the stagger stays the
    // same over the endless loops. Key steps are fractions of the cycle and must lie within 0 to
    // 1, hence the division and the clamp. At its peak a 20-high box is drawn 36 high (20 x 1.8).
    for (std::size_t i = 0; i < boxLayers_.size(); ++i) {
        const double begin = double(i + 1) * delayBetweenExpand;
        auto* pulse = new QVariantAnimation();
        pulse->setDuration(int(std::lround(cycle * 1000)));
        pulse->setKeyValueAt(0, 1.0);
        pulse->setKeyValueAt(begin / cycle, 1.0);
        pulse->setKeyValueAt((begin + animationDuration) / cycle, 1.8);
        pulse->setKeyValueAt(std::min(1.0, (begin + 2 * animationDuration) / cycle), 1.0);
        pulse->setKeyValueAt(1, 1.0);
        pulse->setLoopCount(-1);
        boxLayers_[i]->addAnimation("pulse", "transform.scale.y", pulse);
    }
    isAnimating_ = true;
}

// When hiding, the boxes go on pulsing during the fade and animationDidStop ends them; otherwise
// they stop at once and stay visible. The animating flag drops immediately in both cases, even
// while the fade still runs.
void ActivityIndicator::stopAnimating() {
    if (hidesWhenStopped) {
        platform::Layer& own = ensureLayer();
        const qreal from = own.presentationOpacity();
        own.opacity = 0;
        auto* fadeOut = platform::makeBasicAnimation(from, 0.0, fadeDurationMs);
        connect(fadeOut, &QVariantAnimation::finished, this, &ActivityIndicator::animationDidStop);
        own.addAnimation("fade_out", "opacity", fadeOut);
    } else {
        for (auto& box : boxLayers_) box->removeAllAnimations();
    }
    isAnimating_ = false;
}

void ActivityIndicator::animationDidStop() {
    // The end of a fade-in, or of a fade-out overtaken by a new start, leaves it running.
    if (layer()->opacity == 0) {
        hide();
        for (auto& box : boxLayers_) box->removeAllAnimations();
    }
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setOpacity(layer()->presentationOpacity());
    const QPointF origin = containerFrame().topLeft();
    for (const auto& box : boxLayers_) {
        // Saved and put back, so an opacity set while painting one box does not carry over to the
        // next.
        const qreal opacity = painter.opacity();
        platform::paintLayer(painter, *box, box->frame.translated(origin));
        painter.setOpacity(opacity);
    }
}

// VideoProcessingLoader

VideoProcessingLoader::VideoProcessingLoader(QWidget* parent)
    : platform::View(parent), progressLabel_(platform::makeView<NSLabel>(this)) {
    ensureLayer();
    // This layer is not painted; it only carries the strokeEnd animation, whose steps trigger the
    // repaint.
    arc_.onChange = [this] { update(); };
    progressLabel_->setAlignment(Qt::AlignCenter);
    progressLabel_->setTextFormat(Qt::RichText);
    setProgress(0, true);
}

qreal VideoProcessingLoader::lineWidth() const { return width() * 0.065; }

// A pen is centred on its outline, so the circle is inset by half a line. At width 200 the line is
// 13 and the circle 187 wide from 6.5, which makes the ring's outer edge touch 0 and 200. The
// height is not considered.
QRectF VideoProcessingLoader::circleRect() const {
    const qreal w = width();
    const qreal line = lineWidth();
    return QRectF(line * 0.5, line * 0.5, w - line, w - line);
}

qreal VideoProcessingLoader::presentedStrokeEnd() const { return arc_.presentation<qreal>("strokeEnd", strokeEnd_); }

// Going from 0.8 to 0.3 clears the arc and grows it from 0 to 0.3. An increase that arrives while
// the arc is still moving continues from the point it has reached.
void VideoProcessingLoader::setProgress(qreal progress, bool animated) {
    if (progress < progress_) {
        strokeEnd_ = 0; // a decrease redraws from empty
        arc_.removeAllAnimations();
    }
    const qreal from = presentedStrokeEnd();
    strokeEnd_ = progress;
    if (animated) {
        arc_.addAnimation({}, "strokeEnd", platform::makeBasicAnimation(from, progress, progressDurationMs));
    } else {
        arc_.removeAllAnimations();
        update();
    }
    progress_ = progress;
    // Truncated, so 0.999 shows 99% and not 100%. The text is not clamped as the arc is: 1.5 shows
    // 150%. The check keeps NaN and infinity away from the integer conversion, which is undefined
    // for them.
    const int percent = std::isfinite(progress) ? int(std::trunc(progress * 100)) : 0;
    // Each arg call fills the lowest marker left, so their order matters. The localized text goes
    // last, so a percent sign in it cannot be taken for a marker.
    progressLabel_->setText(QStringLiteral("<div align=\"center\"><span style=\"font-size:%1px\">%2%</span><br>"
                                           "<span style=\"font-size:%3px\">%4</span></div>")
                                .arg(progressFontSize)
                                .arg(percent)
                                .arg(infoTextFontSize)
                                .arg(QString::fromStdString(Tessakit::localized("Completed")).toHtmlEscaped()));
    // The label must take the size of its new text before it is centred.
    progressLabel_->adjustSize();
    progressLabel_->move(width() / 2 - progressLabel_->width() / 2, height() / 2 - progressLabel_->height() / 2);
}

void VideoProcessingLoader::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    progressLabel_->move(width() / 2 - progressLabel_->width() / 2, height() / 2 - progressLabel_->height() / 2);
}

void VideoProcessingLoader::paintEvent(QPaintEvent* event) {
    platform::View::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = circleRect();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(NSColor::paleGrey(), lineWidth()));
    painter.drawEllipse(circle);
    const qreal end = std::clamp<qreal>(presentedStrokeEnd(), 0, 1);
    if (end > 0) {
        // The arc starts at the upper right (45 degrees) and runs clockwise.
        painter.setPen(QPen(NSColor::brandOrange(), lineWidth(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Qt counts angles in sixteenths of a degree, with negative spans clockwise: an end of
        // 0.25 gives -1440, a quarter turn.
        painter.drawArc(circle, 45 * 16, -int(std::lround(end * 360 * 16)));
    }
}

// VideoStatusProgressView

VideoStatusProgressView::VideoStatusProgressView(QWidget* parent)
    : platform::View(parent),
      statusLabel_(platform::makeView<NSLabel>(this)),
      progressBar_(new ActivityIndicator(this)),
      percentageLabel_(platform::makeView<NSLabel>(this)) {
    NSView::setLayerBackgroundColor(*this, NSColor::whiteSmoke());
    auto style = [](QLabel* label, int pixels, const QColor& color) {
        QFont font = label->font();
        font.setPixelSize(pixels);
        label->setFont(font);
        setTextColor(*label, color);
    };
    style(statusLabel_, 10, NSColor::darkGrey());
    style(percentageLabel_, 7, NSColor::black50());
    // The status label reaches to the right edge and shares its rows with the percentage, which
    // therefore has to lie on top.
    percentageLabel_->raise();
}

void VideoStatusProgressView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // In a view 200 wide with a 14-high status label, that label covers y 8 to 21, the bar starts
    // at 29 and is 178 wide, and the percentage ends with the bar at x = 187. The added ones are
    // needed because QRect's bottom and right name the last pixel inside. The zero limits keep
    // widths from going negative in a narrow view.
    const int statusHeight = std::max(14, statusLabel_->sizeHint().height());
    statusLabel_->setGeometry(9, 8, std::max(0, width() - 9), statusHeight);
    const int barTop = statusLabel_->geometry().bottom() + 1 + 7;
    progressBar_->setGeometry(9, barTop, std::max(0, width() - 13 - 9), int(progressBarHeight));
    const QSize percent = percentageLabel_->sizeHint();
    percentageLabel_->setGeometry(progressBar_->geometry().right() + 1 - percent.width(),
                                  statusLabel_->geometry().bottom() + 1 - percent.height(), percent.width(),
                                  percent.height());
}

} // namespace ov
