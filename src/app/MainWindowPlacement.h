#pragma once

#include "foundation/controls/PopoverWindowBackgroundView.h"

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace ov {

// Where the main window hangs, worked out with y up, the origin at the bottom left of the
// primary screen (converted to and from Qt's global coordinates with `platform::FlippedSpace`).
struct MainWindowPlacement {
    using ArrowEdge = PopoverWindowBackgroundView::ArrowEdge;

    struct Input {
        // The status item's frame; none when the tray does not tell.
        std::optional<QRectF> statusItem;
        // Where the pointer was at the last click on the status item; none when unknown.
        std::optional<QPointF> pointer;
        // The usable area of the screen that holds the status item (or the pointer, or the
        // primary screen's).
        QRectF screen;
        // The window's frame size.
        QSizeF size;
        // How close the arrow's tip may come to a side of the window.
        qreal arrowMargin = 0;
    };

    QRectF frame;
    ArrowEdge arrowEdge = ArrowEdge::top;
    qreal arrowTipX = 0; // from the frame's left edge

    // Centred under the status item, its top edge at the item's lower edge but no higher than
    // the screen's top. When that leaves the screen (a panel at the bottom), the window stands on
    // the item's upper edge instead, its arrow pointing down. The window is kept inside the
    // screen sideways; the arrow still points at the item. Without a frame the pointer of the
    // click stands for the item; without either the window goes to the screen's top right
    // corner.
    static MainWindowPlacement place(const Input& input);
};

} // namespace ov
