/*
 * Shows a drawing layer in a full-screen window: left-button input goes into the layer, which
 * answers with the rectangle it touched, and changed() repaints that rectangle. With opaque_ set,
 * changed() also recomputes that part of shape_, which the window hands out as its own shape, and
 * painting goes through a full-colour form of the same pixels. Palette and width changes arrive
 * either as direct calls or as notifications observed for the view's lifetime. Changes of style or
 * colour end by raising the window and rebuilding the cursor.
 */
#include "recording_ui/SketchWindow.h"

#include "foundation/NotificationNames.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/OverlayShape.h"
#include "platform/ui/OverlayWindow.h"
#include "platform/ui/WindowStacking.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

namespace ov {

SKetchView::SKetchView(QWidget* parent) : QWidget(parent), beep([] { QApplication::beep(); }) {
    setObjectName("SKetchView");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setFocusPolicy(Qt::StrongFocus);
    auto& center = platform::NotificationCenter::defaultCenter();
    // The observer block outlives this constructor, so it captures a guarded pointer by value; the
    // pointer turns null once the view is gone, and a late call then does nothing.
    const QPointer<SKetchView> self(this);
    const auto on = [&](const NotificationName::Name<>& name, void (SKetchView::*action)()) {
        observers_.push_back(center.addObserver(name, ObserverQueue::posting, [self, action] {
            if (self) {
                (self->*action)();
            }
        }));
    };
    on(NotificationName::increaseBrushSize, &SKetchView::increaseBrushSize);
    on(NotificationName::decreaseBrushSize, &SKetchView::decreaseBrushSize);
    on(NotificationName::changeColorLeft, &SKetchView::previousColor);
    on(NotificationName::changeColorRight, &SKetchView::nextColor);
}

SKetchView::~SKetchView() {
    for (auto token : observers_) {
        platform::NotificationCenter::defaultCenter().removeObserver(token);
    }
}

// A view without a parent window is its own window(), and then there are no window input settings
// to change. A stroke under way keeps the style it was pressed with, since the layer copies the
// style at mouseDown.
void SKetchView::setStyle(Style style) {
    if (QWidget* w = window(); w != this) {
        platform::setIgnoresMouseEvents(w, false);
        platform::setInputMode(w, platform::InputMode::takeAll);
    }
    layer_.currentStyle = style;
    bringWindowToFront();
    updateCursor();
}

// An empty layer has an empty shape, so nothing needs rendering here. This also drops a stroke
// under way: further drags return an empty rectangle until the next press.
void SKetchView::clearDrawing() {
    layer_.reset();
    shape_ = QRegion();
    update();
}

// The flag is set before changed(), which tests it: turning it on rebuilds the shape from the
// whole view, turning it off leaves the shape empty and just repaints.
void SKetchView::setOpaque(bool opaque) {
    opaque_ = opaque;
    shape_ = QRegion();
    changed(rect());
}

// One image pixel per view point, whatever the layer's scale, because the shape is in view
// coordinates. The translation puts the area's top-left corner at pixel (0, 0).
QImage SKetchView::rendered(const QRect& area) const {
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.translate(-area.topLeft());
    layer_.paint(painter, area);
    return image;
}

void SKetchView::changed(const QRect& area) {
    const QRect part = area & rect();
    if (opaque_ && !part.isEmpty()) {
        // The old part is taken out before the new one is added; with the addition alone, erased
        // pixels would stay in the shape. A pen stroke at alpha 0.5 renders at about 128 of 255,
        // above the threshold of 64.
        shape_ -= part;
        shape_ += platform::alphaRegion(rendered(part), opaqueAlphaThreshold, part.topLeft());
    }
    update(area);
}

// From the initial width of 10, eighteen steps of 5 reach 100 and the nineteenth beeps. The cursor
// does not depend on the width, so it is left as it is.
void SKetchView::increaseBrushSize() {
    if (!layer_.increaseBrushSize() && beep) {
        beep();
    }
}

void SKetchView::decreaseBrushSize() {
    if (!layer_.decreaseBrushSize() && beep) {
        beep();
    }
}

void SKetchView::previousColor() {
    layer_.previousColor();
    bringWindowToFront();
    updateCursor();
}

void SKetchView::nextColor() {
    layer_.nextColor();
    bringWindowToFront();
    updateCursor();
}

void SKetchView::setLineColor(const QColor& opaqueColor) {
    layer_.setLineColor(opaqueColor);
    bringWindowToFront();
    updateCursor();
}

void SKetchView::bringWindowToFront() {
    // In front of what lies under it, never with the keyboard: the tool bar above stays the
    // window the user works with (the layer's keys are global hot keys).
    if (QWidget* w = window(); w != this && w->isVisible()) {
        platform::orderFront(w, false);
    }
}

void SKetchView::updateCursor() {
    if (layer_.currentStyle == Style::eraser) {
        const QImage image = platform::namedImage("eraser_cursor");
        setCursor(image.isNull() ? QCursor(Qt::CrossCursor) : QCursor(QPixmap::fromImage(image), 8, 8));
        return;
    }
    QImage image = platform::namedImage("pen_cursor");
    if (image.isNull()) {
        setCursor(Qt::CrossCursor);
        return;
    }
    // The layer's colour carries the stroke's half alpha; the cursor is tinted with the opaque
    // colour. The numbers after the pixmap are the hot spot, the point of the image that draws.
    QColor opaque = layer_.lineColor();
    opaque.setAlphaF(1);
    setCursor(QCursor(QPixmap::fromImage(tinted(image, opaque)), 3, 20));
}

void SKetchView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    for (const QRect& area : event->region()) {
        if (opaque_) {
            // Source mode replaces the pixels, transparent ones included, so erased parts do not
            // keep their old colour.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(area.topLeft(), platform::opaqueForm(rendered(area), opaqueAlphaThreshold));
        } else {
            layer_.paint(painter, area);
        }
    }
}

void SKetchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layer keeps its drawing across the resize, but the shape must be worked out again for
    // the new bounds.
    layer_.resize(size(), devicePixelRatioF());
    if (opaque_) {
        changed(rect());
    }
}

void SKetchView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    changed(layer_.mouseDown(event->position()));
}

// A drag that began without a left press has no current path; the layer answers an empty rectangle
// and nothing changes.
void SKetchView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons().testFlag(Qt::LeftButton)) {
        changed(layer_.mouseDragged(event->position()));
    }
}

void SKetchView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    changed(layer_.mouseUp(event->position()));
}

SketchWindow::SketchWindow() : view_(new SKetchView(this)) {
    setObjectName("SketchWindow");
    setContentView(view_);
    // Takes over the window's present state once the view exists; a virtual call made from a base
    // constructor would not reach the override below.
    shapedChanged();
}

QRegion SketchWindow::shapeRegion() { return view_->shape(); }

void SketchWindow::shapedChanged() { view_->setOpaque(isShaped()); }

} // namespace ov
