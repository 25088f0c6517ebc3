/*
 * Computes the main window's frame and arrow from an anchor, trying below it first and above it
 * second. The sideways shift comes before the arrow, whose tip is measured from the final left
 * edge.
 */
#include "app/MainWindowPlacement.h"

#include <algorithm>
#include <cmath>

namespace ov {

MainWindowPlacement MainWindowPlacement::place(const Input& input) {
    const QRectF& screen = input.screen;
    const qreal width = input.size.width();
    const qreal height = input.size.height();
    MainWindowPlacement placement;

    std::optional<QRectF> anchor = input.statusItem;
    if (!anchor && input.pointer) {
        anchor = QRectF(*input.pointer, QSizeF(0, 0));
    }
    if (!anchor) {
        placement.frame = QRectF(screen.right() - width, screen.bottom() - height, width, height);
        placement.arrowTipX = width / 2;
        return placement;
    }

    // (QRectF's top() is the smaller y, which is the lower edge here: y grows upwards.)
    const qreal centreX = anchor->center().x();
    qreal x = centreX - width / 2;
    qreal y = std::min(anchor->top(), screen.bottom()) - height;
    if (y < screen.top()) {
        y = std::min(std::max(anchor->bottom(), screen.top()), screen.bottom() - height);
        placement.arrowEdge = ArrowEdge::bottom;
    }
    // The left edge wins when the window is wider than the screen.
    x = std::max(screen.left(), std::min(x, screen.right() - width));
    placement.frame = QRectF(x, y, width, height);
    // Capping the margin at half the width keeps clamp's lower bound from exceeding its upper one,
    // which would be undefined.
    const qreal margin = std::min(input.arrowMargin, width / 2);
    placement.arrowTipX = std::clamp(centreX - x, margin, width - margin);
    return placement;
}

} // namespace ov
