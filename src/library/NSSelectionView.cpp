/*
 * Draws a row of two tabs by hand and switches between them with a timed cross-fade. A left-button
 * release is matched against tabFrame and handed to stackedButtonClicked, which records the old
 * and the new index and starts an animation. The animation moves progress_ from 0 to 1, and
 * paintEvent turns the two indices and progress_ into the opacity of each tab. The analytics event
 * goes out at the click, selectionChanged when the animation finishes.
 */
#include "library/NSSelectionView.h"

#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "platform/ui/ColorAssets.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace ov {

namespace {

// Runs from the bottom left up and around, curving the top corners; closeSubpath adds the straight
// bottom edge. The rect must be at least two radii wide and one high, or the curves overlap.
QPainterPath topRoundedRect(const QRectF& rect, qreal radius) {
    QPainterPath path;
    path.moveTo(rect.bottomLeft());
    path.lineTo(rect.left(), rect.top() + radius);
    path.quadTo(rect.topLeft(), QPointF(rect.left() + radius, rect.top()));
    path.lineTo(rect.right() - radius, rect.top());
    path.quadTo(rect.topRight(), QPointF(rect.right(), rect.top() + radius));
    path.lineTo(rect.bottomRight());
    path.closeSubpath();
    return path;
}

} // namespace

NSSelectionView::NSSelectionView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NSSelectionView"));
    unSelectedTextColor = platform::namedColorAsset("secondary_text_color").value_or(QColor(0x6C, 0x6E, 0x77));
    setCursor(Qt::PointingHandCursor);
}

QSize NSSelectionView::sizeHint() const {
    int width = leadingInset;
    for (int w : widthForButtons_) width += w;
    return {width, tabHeight + 10};
}

// The tabs stand side by side on the bottom edge: the second starts at 10 + 77 = 87 and is 118
// wide. The index is not checked here, so it must have an entry in widthForButtons_.
QRect NSSelectionView::tabFrame(int index) const {
    int x = leadingInset;
    for (int i = 0; i < index; ++i) x += widthForButtons_[static_cast<std::size_t>(i)];
    return QRect(x, height() - tabHeight, widthForButtons_[static_cast<std::size_t>(index)], tabHeight);
}

void NSSelectionView::stackedButtonClicked(int index) {
    if (index < 0 || index >= buttonTitles_.size() || index == selectedIndex_) return;
    previousIndex_ = selectedIndex_;
    selectedIndex_ = index;
    EventTracker::track(index != 0 ? Events::recentVideosClicked : Events::createClicked);
    // Stopping midway emits no finished signal, so a change cut short by another click does not
    // call selectionChanged. deleteLater keeps the old animation alive until control returns to
    // the event loop, as this call may come from its own finished handler.
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(animationDurationMs);
    animation_->setEasingCurve(QEasingCurve::InOutQuad);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        progress_ = value.toReal();
        update();
    });
    connect(animation_, &QVariantAnimation::finished, this, [this, index] {
        progress_ = 1;
        update();
        if (selectionChanged) selectionChanged(index);
    });
    progress_ = 0;
    animation_->start();
}

void NSSelectionView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    for (int i = 0; i < buttonTitles_.size(); ++i) {
        if (tabFrame(i).contains(event->position().toPoint())) {
            stackedButtonClicked(i);
            return;
        }
    }
}

void NSSelectionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = this->font();
    font.setPixelSize(14);
    painter.setFont(font);
    for (int i = 0; i < buttonTitles_.size(); ++i) {
        const QRectF frame = tabFrame(i);
        // How selected the tab looks: the new one fades in as the old one fades out.
        const qreal selected = i == selectedIndex_ ? progress_ : (i == previousIndex_ ? 1 - progress_ : 0);
        // At progress 0.25 the new tab is painted at 0.25 and the old one at 0.75. Before the
        // first change both indices are 0 and progress_ is 1, so the first tab is opaque.
        if (selected > 0) {
            const QPainterPath path = topRoundedRect(frame, 10);
            // The soft shadow: 0.5 blur, 0.5 down, black at 0.16.
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0, 0, 0, qRound(0.16 * 255 * selected)));
            painter.drawPath(path.translated(0, -0.5));
            QColor white(Qt::white);
            white.setAlphaF(selected);
            painter.setBrush(white);
            painter.drawPath(path);
        }
        // The text colour does not fade: it switches with selectedIndex_, at the first repaint
        // after the click.
        const QColor textColor = i == selectedIndex_ ? selectedTextColor : unSelectedTextColor;
        painter.setPen(textColor);
        painter.drawText(frame, Qt::AlignCenter, buttonTitles_[i]);
    }
}

} // namespace ov
