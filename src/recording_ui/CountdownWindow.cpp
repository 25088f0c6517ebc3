/*
 * Shows a ring with a number centred in it over a dimmed display, and limits pointer input to
 * those two parts. The view creates and centres the parts; the window sizes the view, changes the
 * text and derives the input region from the parts' geometry. That makes the order matter: text or
 * size first, then layoutParts, then the input region, or clicks would be tested against old
 * positions.
 */
#include "recording_ui/CountdownWindow.h"

#include "Tessakit/ViewHelpers.h"

#include <QResizeEvent>

namespace ov {

QColor CountdownView::countdownColor() { return NSColor::fromRGB(244, 122, 88); }

CountdownView::CountdownView(QWidget* parent) : BaseView(parent) {}

void CountdownView::setupView() {
    BaseView::setupView();
    setBackgroundColor(NSColor::fromRGB(0, 0, 0, 0.6));
    // Called to create the ring. It comes before the label so that the number, the later sibling,
    // is stacked above it.
    circleView();
    countDownLabel = platform::makeView<NSLabel>(this);
    setTextColor(*countDownLabel, countdownColor());
    QFont font = countDownLabel->font();
    font.setPixelSize(100);
    font.setBold(true);
    countDownLabel->setFont(font);
    countDownLabel->setAlignment(Qt::AlignCenter);
    countDownLabel->setText("3");
    layoutParts();
}

BaseView* CountdownView::circleView() {
    if (!circleView_) {
        circleView_ = platform::makeView<BaseView>(this);
        auto& layer = circleView_->ensureLayer();
        layer.borderWidth = 6;
        layer.borderColor = countdownColor();
        // A radius of half the side, 75 of 150, turns the square view into a circle.
        circleView_->setCornerRadius(circleViewSize / 2.0);
        circleView_->resize(circleViewSize, circleViewSize);
    }
    return circleView_;
}

// The region is made of the two parts' bounding rectangles, so the corners of the ring's 150-pixel
// square take the pointer too. A part that does not exist yet adds nothing.
QRegion CountdownView::hitRegion() const {
    QRegion region;
    if (circleView_) {
        region += circleView_->geometry();
    }
    if (countDownLabel) {
        region += countDownLabel->geometry();
    }
    return region;
}

void CountdownView::resizeEvent(QResizeEvent* event) {
    BaseView::resizeEvent(event);
    layoutParts();
}

void CountdownView::layoutParts() {
    const auto centred = [this](QSize size) {
        QRect r(QPoint(0, 0), size);
        r.moveCenter(rect().center());
        return r;
    };
    // A resize can arrive before setupView has made the parts, hence the null checks.
    if (circleView_) {
        circleView_->setGeometry(centred(QSize(circleViewSize, circleViewSize)));
    }
    if (countDownLabel) {
        countDownLabel->setGeometry(centred(countDownLabel->sizeHint()));
    }
}

CountdownWindow::CountdownWindow(const std::optional<platform::DisplayInfo>& display)
    : OverlayWindow(platform::WindowLevel::countdown), countDownView_(platform::makeView<CountdownView>(this)) {
    setObjectName("CountdownWindow");
    coverDisplay(display);
    countDownView_->setGeometry(rect());
    // Called by hand because a virtual call made during the base class's construction would not
    // reach this override.
    shapedChanged();
    updateInputRegion();
}

void CountdownWindow::shapedChanged() {
    countDownView_->setBackgroundColor(NSColor::fromRGB(0, 0, 0, isShaped() ? 0 : 0.6));
}

void CountdownWindow::setCount(const QString& text) {
    countDownView_->countDownLabel->setText(text);
    // The label's size follows its text, going from two digits to one for example, so it is
    // centred again and the input region is rebuilt.
    countDownView_->countDownLabel->adjustSize();
    countDownView_->layoutParts();
    updateInputRegion();
}

QPoint CountdownWindow::ringMark() const {
    // The ring's geometry is relative to the view, so the view's position is added to get window
    // coordinates.
    const QRect ring = countDownView_->circleView()->geometry().translated(countDownView_->pos());
    return QPoint(ring.left() + 3, ring.center().y()); // in the middle of the 6-pixel border
}

void CountdownWindow::resizeEvent(QResizeEvent* event) {
    OverlayWindow::resizeEvent(event);
    // The view must have its new size before the region is computed from its parts.
    countDownView_->setGeometry(rect());
    updateInputRegion();
}

void CountdownWindow::updateInputRegion() {
    countDownView_->layoutParts(); // a hidden view is not told of its new size until shown
    // Only the ring and the number take the pointer.
    setInputMode(platform::InputMode::passAllBut, countDownView_->hitRegion().translated(countDownView_->pos()));
}

} // namespace ov
