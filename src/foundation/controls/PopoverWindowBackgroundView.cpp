/*
 * Paints a popover panel as a rounded body plus a curved arrow, both worked out from the
 * configuration and the widget's current size. A colour notification travels from the posting
 * thread to the application's thread, where setArrowColor stores it and asks for a repaint. The
 * path methods share one y-up coordinate system, and paintEvent alone decides whether to flip it.
 */
#include "foundation/controls/PopoverWindowBackgroundView.h"

#include "foundation/NotificationNames.h"

#include <QCoreApplication>
#include <QPainter>
#include <QPointer>
#include <QThread>

namespace ov {

PopoverWindowBackgroundView::PopoverWindowBackgroundView(const QRect& frame,
                                                         std::shared_ptr<const PopoverConfiguration> configuration,
                                                         QWidget* parent)
    : QWidget(parent), config_(std::move(configuration)) {
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    QPointer<PopoverWindowBackgroundView> weak(this);
    // Runs on the posting thread; the colour reaches the view on its own thread.
    observer_ = observe(NotificationName::changeArrowWidth, ObserverQueue::posting, [weak](const QColor& color) {
        // The context object is qApp and not the view, since the view may be gone when a queued
        // call runs; the weak pointer is tested at that moment.
        QMetaObject::invokeMethod(
            qApp,
            [weak, c = color] {
                if (weak) {
                    weak->setArrowColor(c);
                }
            },
            QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
}

PopoverWindowBackgroundView::~PopoverWindowBackgroundView() {
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
}

void PopoverWindowBackgroundView::setArrowColor(const QColor& color) {
    arrowColor_ = color;
    update();
}

void PopoverWindowBackgroundView::setArrow(ArrowEdge edge, std::optional<qreal> tipX) {
    if (edge == arrowEdge_ && tipX == arrowTipX_) {
        return;
    }
    arrowEdge_ = edge;
    arrowTipX_ = tipX;
    update();
}

qreal PopoverWindowBackgroundView::arrowTipX() const { return arrowTipX_.value_or(width() / 2.0); }

QRectF PopoverWindowBackgroundView::bodyRect() const {
    // With a border width of 0 the inset is 0: a 300 x 400 widget and an arrow height of 11 give a
    // 300 x 389 body, leaving the strip above it to the arrow.
    const qreal inset = config_->borderColor() ? config_->borderWidth() : 0;
    return QRectF(0, 0, width(), height() - config_->arrowHeight()).adjusted(inset, inset, -inset, -inset);
}

QPainterPath PopoverWindowBackgroundView::bodyPath() const {
    QPainterPath path;
    path.addRoundedRect(bodyRect(), config_->cornerRadius(), config_->cornerRadius());
    return path;
}

QPainterPath PopoverWindowBackgroundView::arrowPath() const {
    const QRectF body = bodyRect();
    const qreal m = arrowTipX();
    // The arrow's base lies 0.3 inside the body, so the two shapes overlap. For a body 389 high
    // the base is at 388.7 and the tip at 399.7.
    const qreal yb = body.bottom() - 0.3; // y up: the body's top edge is its largest y
    const qreal yt = yb + config_->arrowHeight();
    const qreal a = config_->arrowWidth() / 2;
    const qreal s = config_->arrowWidth() / 6;
    const qreal r = config_->cornerRadius();
    QPainterPath path;
    path.moveTo(m - a, yb);
    // Each control point shares its y with the nearer end point, so the curve leaves the base and
    // reaches the tip horizontally. An arrow 35 wide with its tip at 150 runs from 132.5 to 167.5.
    path.cubicTo(m - s, yb, m - r, yt, m, yt);
    path.cubicTo(m + r, yt, m + s, yb, m + a, yb);
    path.lineTo(m - a, yb);
    path.closeSubpath();
    return path;
}

void PopoverWindowBackgroundView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (arrowEdge_ == ArrowEdge::top) {
        // Together these map y to height - y, which brings the tip to the widget's top edge.
        painter.translate(0, height());
        painter.scale(1, -1);
    }
    const QPainterPath arrow = arrowPath();
    QPainterPath outline;
    outline.addPath(arrow);
    outline.addPath(bodyPath());
    outline.setFillRule(Qt::WindingFill);
    if (const auto border = config_->borderColor()) {
        // Width 0 is the thinnest line the display can show.
        painter.strokePath(outline, QPen(*border, config_->borderWidth()));
    }
    painter.fillPath(outline, config_->backgroundColor());
    // Comes after the outline's fill, which would otherwise hide the arrow's own colour.
    painter.fillPath(arrow, arrowColor_);
}

} // namespace ov
