#pragma once

#include "platform/PixelRect.h"

#include <QPointF>
#include <QRectF>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// The places of the selection a drag can hold: the eight handles, then the body.
enum class DragPosition {
    topLeft,
    topRight,
    topCenter,
    bottomLeft,
    bottomRight,
    bottomCenter,
    centerLeft,
    centerRight,
    center
};

// The cursor a region of the cropper shows.
enum class CropCursor { none, crosshair, resizeDiagonalDown, resizeDiagonalUp, resizeVertical, resizeHorizontal, move };

// The custom-area cropper without a window: the selection rectangle on one screen, how the
// first drag creates it, what each handle moves, the minimum size, the limits of a move, where
// the pointer lands, and what the overlay shows around it (hint, size label, start panel).
//
// Everything is in the overlay's points with the origin at its bottom-left corner, y upward
// (the widget converts once). The rectangle is kept as four edge offsets, each measured from
// the same edge of the overlay as a layout constraint would be:
//   left edge x = leading, right edge x = W + trailing, top edge y = H - top, bottom y = -bottom.
class CropModel {
public:
    static constexpr double minimumSize = 200;
    static constexpr double circleSize = 12;
    // The handles in the order they are tried by a hit test.
    static constexpr std::array<DragPosition, 8> handleOrder = {
        DragPosition::topLeft,     DragPosition::topRight,   DragPosition::topCenter,   DragPosition::centerLeft,
        DragPosition::centerRight, DragPosition::bottomLeft, DragPosition::bottomRight, DragPosition::bottomCenter};

    // A zero-size rectangle at the centre of a W x H overlay, hidden.
    CropModel(double width, double height);

    double width() const { return width_; }
    double height() const { return height_; }

    // The four edge offsets.
    double leading = 0;
    double trailing = 0;
    double top = 0;
    double bottom = 0;

    // The rectangle from the four offsets (a side may be negative), and as drawn (negative
    // sides count as 0).
    QRectF rawRect() const;
    QRectF rect() const;
    // Whether a rectangle exists: its drawn frame has a width or a height.
    bool hasRectangle() const;

    // --- What the overlay shows
    bool isSelectionInProcess = false;
    bool isPreview() const { return isPreview_; }
    bool isRectangleVisible = false;
    bool isInfoPanelVisible = false;
    bool isHintVisible = true;
    bool isSizeLabelVisible = false;
    // The body can be dragged (the command key alone is held).
    bool isDraggingInProgress = false;

    // --- Edges and moves
    void collapseSelection(QPointF point);
    // Each answers whether the edge moved; a refused move changes nothing.
    bool setTopEdge(double y);
    bool setBottomEdge(double y);
    bool setLeadingEdge(double x);
    bool setTrailingEdge(double x);
    // Moves the rectangle by the pointer's deltas (dy grows downward); each axis is dropped
    // when its step would take the rectangle past the overlay's edge.
    void moveSelection(double dx, double dy);
    // One drag step of a handle (to the pointer) or of the body (by the deltas): hides the
    // start panel and shows the size label.
    void dragHandle(DragPosition position, QPointF location, QPointF delta);
    // A handle was let go: the start panel shows; answers true (start the label's hide timer).
    bool dragEnded();

    // --- The pointer on the overlay itself
    // A press on the dimmed area: starts the first rectangle when there is none.
    void mouseDown(QPointF point);
    // A drag over the overlay: grows the first rectangle (as its bottom-right handle).
    void mouseDragged(QPointF point, QPointF delta);
    // A release on the overlay. Answers true when the size label's hide timer should start.
    bool mouseUp(QPointF point);

    // --- Hit testing and cursors
    // The handle or body under a point; none outside (or while the rectangle is hidden).
    std::optional<DragPosition> hitTest(QPointF point) const;
    QRectF handleFrame(DragPosition position) const;
    static CropCursor handleCursor(DragPosition position);
    // The cursor of the overlay outside the rectangle.
    CropCursor overlayCursor() const;

    // --- Keys and modes
    enum class KeyOutcome { none, activate, close };
    // A key press or a change of the held modifiers (desktop toolkit's flags and key codes).
    KeyOutcome handleModifierEvent(std::uint32_t modifiers, int keyCode);
    // Preview: the rectangle, panel and hint are hidden; the selection no longer takes input.
    void setPreview(bool preview);

    // "<w> x <h>": the drawn rectangle in device pixels of the overlay's own screen.
    std::string sizeText(double scale) const;
    // The selection as the recording manager takes it: device pixels of the overlay's display,
    // origin at its top-left corner.
    platform::PixelRect captureRect(double scale) const;

private:
    double width_;
    double height_;
    bool isPreview_ = false;
};

} // namespace ov
