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

void MouseTorchView::updateMask(QPoint global) { update(torch_.move(QPointF(mapFromGlobal(global)))); }

void MouseTorchView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        torch_.paint(painter, area);
    }
}

void MouseTorchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    torch_.setBounds(rect());
    update();
}

MouseEmphasisView::MouseEmphasisView(QWidget* parent) : QWidget(parent) {
    setObjectName("MouseEmphasisView");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    clock_.start();
    frameTimer_.setInterval(frameIntervalMs);
    connect(&frameTimer_, &QTimer::timeout, this, &MouseEmphasisView::nextFrame);
}

void MouseEmphasisView::showRipple(QPoint global) {
    update(ripples_.addRipple(QPointF(mapFromGlobal(global)), clock_.elapsed()));
    if (!frameTimer_.isActive()) {
        frameTimer_.start();
    }
}

void MouseEmphasisView::nextFrame() {
    // Ripples under way are redrawn, finished ones cleared once and forgotten.
    update(ripples_.area());
    ripples_.removeFinished(clock_.elapsed());
    if (ripples_.rippleCount() == 0) {
        frameTimer_.stop();
    }
}

void MouseEmphasisView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RippleModel::paint(painter, ripples_.rings(clock_.elapsed()));
}

MouseTorchWindow::MouseTorchWindow() : view_(new MouseTorchView(this)) {
    setObjectName("MouseTorchWindow");
    setContentView(view_);
    const QPointer<MouseTorchView> view(view_);
    monitor_ = std::make_unique<platform::GlobalMouseMonitor>(nullptr, [view](QPoint global) {
        if (view) view->updateMask(global);
    });
}

MouseTorchWindow::~MouseTorchWindow() = default;

MouseEmphasisWindow::MouseEmphasisWindow() : view_(new MouseEmphasisView(this)) {
    setObjectName("MouseEmphasisWindow");
    setContentView(view_);
    const QPointer<MouseEmphasisView> view(view_);
    monitor_ = std::make_unique<platform::GlobalMouseMonitor>([view](QPoint global) {
        if (view) view->showRipple(global);
    });
}

MouseEmphasisWindow::~MouseEmphasisWindow() = default;

} // namespace ov
