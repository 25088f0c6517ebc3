/*
 * Draws the torch and the click ripples in full-window views driven by global pointer events. A
 * monitor callback passes the position to the view, which converts it to its own coordinates,
 * updates its model and repaints the region the model returns. When the window is shaped, the
 * views switch to opaque drawing, and shapeRegion takes its outline from the same state that is
 * painted.
 */
#include "recording_ui/PointerEffectWindows.h"

#include "platform/x11/GlobalMouseMonitor.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPointer>

namespace ov {

MouseTorchView::MouseTorchView(QWidget* parent) : QWidget(parent) {
    setObjectName("MouseTorchView");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The region returned by the move holds the old and new circles, or the whole view on the first
// move.
void MouseTorchView::updateMask(QPoint global) { update(torch_.move(QPointF(mapFromGlobal(global)))); }

void MouseTorchView::setRingOnly(bool ringOnly) {
    ringOnly_ = ringOnly;
    update();
}

void MouseTorchView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The rectangles of a region do not overlap, so no pixel is painted twice in one pass.
    for (const QRect& area : event->region()) {
        torch_.paint(painter, area, ringOnly_);
    }
}

void MouseTorchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The mask's outer edge is the view's rectangle, so a new size needs a new mask.
    torch_.setBounds(rect());
    update();
}

MouseEmphasisView::MouseEmphasisView(QWidget* parent) : QWidget(parent) {
    setObjectName("MouseEmphasisView");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Runs for the view's whole life: ripple start times are read from it, and a restart would put
    // them in the future.
    clock_.start();
    frameTimer_.setInterval(frameIntervalMs);
    connect(&frameTimer_, &QTimer::timeout, this, &MouseEmphasisView::nextFrame);
}

void MouseEmphasisView::showRipple(QPoint global) {
    update(ripples_.addRipple(QPointF(mapFromGlobal(global)), clock_.elapsed()));
    // Taken at once, so the first paint shows the new ripple without waiting for a timer tick. One
    // timer serves the ripples together, and a running one is not restarted, which would delay the
    // next frame.
    rings_ = ripples_.rings(clock_.elapsed());
    if (!frameTimer_.isActive()) {
        frameTimer_.start();
    }
}

void MouseEmphasisView::nextFrame() {
    // Ripples under way are redrawn, finished ones cleared once and forgotten. The frame's
    // rings are taken once, so that what is drawn and the window's shape agree.
    update(ripples_.area());
    const qint64 now = clock_.elapsed();
    // Comes after the repaint request above, which still needs the areas of finished ripples to
    // clear them.
    ripples_.removeFinished(now);
    rings_ = ripples_.rings(now);
    if (ripples_.rippleCount() == 0) {
        frameTimer_.stop();
    }
}

void MouseEmphasisView::setOpaque(bool opaque) {
    opaque_ = opaque;
    update();
}

void MouseEmphasisView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (opaque_) {
        RippleModel::paintOpaque(painter, rings_);
    } else {
        RippleModel::paint(painter, rings_);
    }
}

MouseTorchWindow::MouseTorchWindow() : view_(new MouseTorchView(this)) {
    setObjectName("MouseTorchWindow");
    setContentView(view_);
    shapedChanged();
    const QPointer<MouseTorchView> view(view_);
    // No press handler is given, just one for movement. The monitor is a member and is destroyed
    // before the child view; the weak pointer covers a view that goes earlier.
    monitor_ = std::make_unique<platform::GlobalMouseMonitor>(nullptr, [view](QPoint global) {
        if (view) view->updateMask(global);
    });
}

// Defined here, where GlobalMouseMonitor is a complete type, as unique_ptr needs to delete it.
MouseTorchWindow::~MouseTorchWindow() = default;

QRegion MouseTorchWindow::shapeRegion() { return view_->torch().ringRegion(); }

void MouseTorchWindow::shapedChanged() { view_->setRingOnly(isShaped()); }

MouseEmphasisWindow::MouseEmphasisWindow() : view_(new MouseEmphasisView(this)) {
    setObjectName("MouseEmphasisWindow");
    setContentView(view_);
    shapedChanged();
    const QPointer<MouseEmphasisView> view(view_);
    monitor_ = std::make_unique<platform::GlobalMouseMonitor>([view](QPoint global) {
        if (view) view->showRipple(global);
    });
}

MouseEmphasisWindow::~MouseEmphasisWindow() = default;

QRegion MouseEmphasisWindow::shapeRegion() { return RippleModel::opaqueRegion(view_->rings()); }

void MouseEmphasisWindow::shapedChanged() { view_->setOpaque(isShaped()); }

} // namespace ov
