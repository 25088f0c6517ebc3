/*
 * Reports scrolling to a delegate as a start, steps and an end, and lets the wheel pull past the
 * bottom. Bar movements arrive through scrollContentsBy and pulls through wheelEvent; both go to
 * liveScrollStep, which restarts the timer that ends the scroll.
 */
#include "foundation/controls/ScrollView.h"

#include <QScrollBar>
#include <QWheelEvent>

namespace ov {

ScrollView::ScrollView(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    endTimer_.setSingleShot(true);
    endTimer_.setInterval(liveScrollEndMs);
    connect(&endTimer_, &QTimer::timeout, this, &ScrollView::endLiveScroll);
}

void ScrollView::setDelegate(ScrollViewDelegate* delegate) {
    delegate_ = delegate;
    // A delegate that is not also a QObject leaves this null, and delegate() then returns null.
    delegateObject_ = dynamic_cast<QObject*>(delegate);
}

ScrollViewDelegate* ScrollView::delegate() const { return delegateObject_ ? delegate_ : nullptr; }

qreal ScrollView::documentHeight() const { return widget() ? widget()->height() : viewport()->height(); }

QRectF ScrollView::documentVisibleRect() const {
    return QRectF(horizontalScrollBar()->value(), verticalScrollBar()->value() + overscroll_, viewport()->width(),
                  viewport()->height());
}

void ScrollView::liveScrollStep() {
    if (!liveScrolling_) {
        liveScrolling_ = true;
        if (ScrollViewDelegate* d = delegate()) d->scrollViewWillStartScrolling(*this);
    }
    endTimer_.start();
    if (ScrollViewDelegate* d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::endLiveScroll() {
    liveScrolling_ = false;
    // Reset before the delegate is told, so that documentVisibleRect() gives it the resting
    // position.
    overscroll_ = 0; // springs back
    if (ScrollViewDelegate* d = delegate()) d->scrollViewDidEndScrolling(*this);
}

void ScrollView::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    liveScrollStep();
}

void ScrollView::wheelEvent(QWheelEvent* event) {
    QScrollBar* bar = verticalScrollBar();
    // Without a pixel delta, one wheel notch of 120 counts as 60.
    const qreal dy = event->pixelDelta().isNull() ? event->angleDelta().y() / 120.0 * 3 * 20 : event->pixelDelta().y();
    // A notch of -60 adds 20 to the pull. The bar does not move, so the step must be reported by
    // hand.
    if (dy < 0 && bar->value() >= bar->maximum()) {
        // At the end: the pull goes on past it, elastically.
        overscroll_ = std::min(maximumOverscroll, overscroll_ - dy / 3);
        event->accept();
        liveScrollStep();
        return;
    }
    if (dy > 0 && overscroll_ > 0) {
        // The way back uses up the pull before the bar moves again.
        overscroll_ = std::max<qreal>(0, overscroll_ - dy / 3);
        event->accept();
        liveScrollStep();
        return;
    }
    QScrollArea::wheelEvent(event);
}

} // namespace ov
