/*
 * Holds the state of a crop selection and the rules for changing it, without drawing anything.
 * Presses, drags and releases arrive as points with y growing upwards, change four edge offsets,
 * and set the flags that say which parts of the overlay are visible. A new selection runs from
 * mouseDown through mouseDragged to mouseUp, while an existing one is changed through dragHandle
 * and dragEnded. Rectangles, handles, cursors and the capture area are all derived from the
 * offsets on demand, so there is no second copy to keep in step.
 */
#include "recording_ui/CropModel.h"

#include "platform/x11/GlobalKeyMonitor.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

constexpr int escapeKeyCode = 53;
// The modifiers that count when telling "command alone" (device-dependent bits are ignored).
constexpr std::uint32_t deviceIndependentModifiers = 0xFFFF0000u;

} // namespace

// leading and top are distances inwards from the left and upper edges, from 0 up; trailing and
// bottom are the same from the right and lower edges but negative. At 800 by 600 they start as
// 400, 300, -400 and -300, an empty rectangle in the middle.
CropModel::CropModel(double width, double height) : width_(width), height_(height) {
    leading = width / 2;
    trailing = -width / 2;
    top = height / 2;
    bottom = -height / 2;
}

// The origin is the lower left corner. At 800 by 600 with leading 100, trailing -200, top 50 and
// bottom -150 this gives x 100, y 150, width 500 and height 400. Crossed edges give a negative
// size, which rect() cuts to 0.
QRectF CropModel::rawRect() const {
    return QRectF(leading, -bottom, width_ - leading + trailing, height_ - top + bottom);
}

QRectF CropModel::rect() const {
    const QRectF r = rawRect();
    return QRectF(r.x(), r.y(), std::max(0.0, r.width()), std::max(0.0, r.height()));
}

// One non-zero side is enough, so a flat line already counts as a rectangle.
bool CropModel::hasRectangle() const {
    const QRectF r = rect();
    return r.width() != 0 || r.height() != 0;
}

// Puts all four edges on the point. At 800 by 600 the point (300, 200) gives leading 300, trailing
// -500, top 400 and bottom -200, so both sides come out as 0.
void CropModel::collapseSelection(QPointF point) {
    top = height_ - point.y();
    leading = point.x();
    trailing = -(width_ - point.x());
    bottom = -point.y();
}

bool CropModel::setTopEdge(double y) {
    // -bottom is the y of the lower edge. A move that would leave minimumSize or less is refused
    // whole, and the edge stays where it was.
    const double newHeight = y - (-bottom);
    if (newHeight > minimumSize) {
        top = height_ - y;
        return true;
    }
    return false;
}

bool CropModel::setBottomEdge(double y) {
    const double newHeight = (height_ - top) - y;
    // A first drag grows from an empty rectangle, so sizes below the minimum must be allowed while
    // it lasts. A negative size is still refused: dragging above the starting point leaves this
    // edge alone. The trailing edge has the same exception, and the other two need none because a
    // first drag moves the bottom right corner.
    if (newHeight > minimumSize || (isSelectionInProcess && newHeight >= 0)) {
        bottom = -y;
        return true;
    }
    return false;
}

bool CropModel::setLeadingEdge(double x) {
    const double newWidth = (width_ + trailing) - x;
    if (newWidth > minimumSize) {
        leading = x;
        return true;
    }
    return false;
}

bool CropModel::setTrailingEdge(double x) {
    const double newWidth = x - leading;
    if (newWidth > minimumSize || (isSelectionInProcess && newWidth >= 0)) {
        trailing = -(width_ - x);
        return true;
    }
    return false;
}

// dy counts downwards here, unlike the y of a location, since a larger top means a lower edge.
// Each axis is tested by itself, so a selection resting against the left side can still slide up
// and down. A step that would cross the border is dropped, not shortened: with leading 5, a dx of
// -8 does not move it.
void CropModel::moveSelection(double dx, double dy) {
    if (top + dy >= 0 && bottom + dy <= 0) {
        top += dy;
        bottom += dy;
    }
    if (leading + dx >= 0 && trailing + dx <= 0) {
        leading += dx;
        trailing += dx;
    }
}

// Edges follow the absolute location, while the centre uses the delta. A corner sets its two edges
// independently, so one may be refused at the minimum size while the other still moves.
void CropModel::dragHandle(DragPosition position, QPointF location, QPointF delta) {
    isInfoPanelVisible = false;
    const double x = location.x();
    const double y = location.y();
    switch (position) {
    case DragPosition::topLeft:
        setTopEdge(y);
        setLeadingEdge(x);
        break;
    case DragPosition::topRight:
        setTopEdge(y);
        setTrailingEdge(x);
        break;
    case DragPosition::topCenter:
        setTopEdge(y);
        break;
    case DragPosition::bottomLeft:
        setBottomEdge(y);
        setLeadingEdge(x);
        break;
    case DragPosition::bottomRight:
        setBottomEdge(y);
        setTrailingEdge(x);
        break;
    case DragPosition::bottomCenter:
        setBottomEdge(y);
        break;
    case DragPosition::centerLeft:
        setLeadingEdge(x);
        break;
    case DragPosition::centerRight:
        setTrailingEdge(x);
        break;
    case DragPosition::center:
        moveSelection(delta.x(), delta.y());
        break;
    }
    isSizeLabelVisible = true;
}

bool CropModel::dragEnded() {
    isInfoPanelVisible = true;
    return true;
}

void CropModel::mouseDown(QPointF point) {
    // A press starts a selection when there is none yet; with a rectangle in place, changes go
    // through its handles.
    if (isPreview_ || hasRectangle()) {
        return;
    }
    isSelectionInProcess = true;
    isRectangleVisible = true;
    collapseSelection(point);
}

void CropModel::mouseDragged(QPointF point, QPointF delta) {
    if (isPreview_ || !isSelectionInProcess) {
        return;
    }
    isHintVisible = false;
    dragHandle(DragPosition::bottomRight, point, delta);
}

// Returns true when this release completes a new selection that is large enough, and false for a
// release that ends no selection.
bool CropModel::mouseUp(QPointF point) {
    if (isPreview_) {
        return false;
    }
    bool startTimer = false;
    const QRectF r = rect();
    if (isSelectionInProcess && (r.width() < minimumSize || r.height() < minimumSize)) {
        // Collapsing to a point makes hasRectangle false again, so the next mouseDown can start
        // over.
        collapseSelection(point);
        isRectangleVisible = false;
        isHintVisible = true;
        isSizeLabelVisible = false;
    } else {
        isInfoPanelVisible = true;
        startTimer = isSelectionInProcess;
    }
    isSelectionInProcess = false;
    return startTimer;
}

QRectF CropModel::handleFrame(DragPosition position) const {
    const QRectF r = rect();
    const double half = circleSize / 2;
    // Both coordinates start at the middle and each switch moves one of them, so side handles keep
    // the centre on their other axis. For the rectangle at (100, 150) sized 500 by 400, topRight
    // is centred on (600, 550).
    double cx = r.center().x();
    double cy = r.center().y();
    switch (position) {
    case DragPosition::topLeft:
    case DragPosition::centerLeft:
    case DragPosition::bottomLeft:
        cx = r.left();
        break;
    case DragPosition::topRight:
    case DragPosition::centerRight:
    case DragPosition::bottomRight:
        cx = r.right();
        break;
    default:
        break;
    }
    switch (position) {
    case DragPosition::topLeft:
    case DragPosition::topCenter:
    case DragPosition::topRight:
        cy = r.bottom(); // y up: the top edge is the larger y
        break;
    case DragPosition::bottomLeft:
    case DragPosition::bottomCenter:
    case DragPosition::bottomRight:
        cy = r.top();
        break;
    default:
        break;
    }
    if (position == DragPosition::center) {
        return r;
    }
    return QRectF(cx - half, cy - half, circleSize, circleSize);
}

std::optional<DragPosition> CropModel::hitTest(QPointF point) const {
    if (!isRectangleVisible) {
        return std::nullopt;
    }
    // Half-open rectangles, as the desktop toolkit tests points.
    const auto inside = [&point](const QRectF& r) {
        return point.x() >= r.left() && point.x() < r.left() + r.width() && point.y() >= r.top() &&
               point.y() < r.top() + r.height();
    };
    // Handles are tried before the body because half of each lies inside it; otherwise that half
    // would count as the centre. Where handles overlap on a small selection, the earlier one in
    // handleOrder wins.
    for (DragPosition position : handleOrder) {
        if (inside(handleFrame(position))) {
            return position;
        }
    }
    if (inside(rect())) {
        return DragPosition::center;
    }
    return std::nullopt;
}

CropCursor CropModel::handleCursor(DragPosition position) {
    switch (position) {
    case DragPosition::topLeft:
    case DragPosition::bottomRight:
        return CropCursor::resizeDiagonalDown;
    case DragPosition::topRight:
    case DragPosition::bottomLeft:
        return CropCursor::resizeDiagonalUp;
    case DragPosition::topCenter:
    case DragPosition::bottomCenter:
        return CropCursor::resizeVertical;
    case DragPosition::centerLeft:
    case DragPosition::centerRight:
        return CropCursor::resizeHorizontal;
    case DragPosition::center:
        return CropCursor::move;
    }
    return CropCursor::none;
}

CropCursor CropModel::overlayCursor() const {
    return (!hasRectangle() || isSelectionInProcess) ? CropCursor::crosshair : CropCursor::none;
}

CropModel::KeyOutcome CropModel::handleModifierEvent(std::uint32_t modifiers, int keyCode) {
    // An equality test rather than a bit test: command together with another modifier in the upper
    // 16 bits does not match. It comes before the key code, so that is not looked at while command
    // alone is held.
    if ((modifiers & deviceIndependentModifiers) == platform::commandModifier) {
        isDraggingInProgress = true;
        return KeyOutcome::activate;
    }
    if (keyCode == escapeKeyCode) {
        if (isPreview_) {
            return KeyOutcome::none;
        }
        isDraggingInProgress = false;
        return KeyOutcome::close;
    }
    isDraggingInProgress = false;
    return KeyOutcome::none;
}

// The edge offsets are left alone, so the selection comes back unchanged after the preview. The
// info panel and the hint stay hidden in both directions until a later event shows them.
void CropModel::setPreview(bool preview) {
    isPreview_ = preview;
    isRectangleVisible = !preview;
    isInfoPanelVisible = false;
    isHintVisible = false;
    if (preview) {
        isDraggingInProgress = false;
    }
}

std::string CropModel::sizeText(double scale) const {
    const QRectF r = rect();
    // The cast cuts the fraction off: a width of 100.5 at scale 1.5 is 150.75 and shows as 150.
    // captureRect cuts its size the same way, so the label agrees with what is captured.
    const auto w = static_cast<long long>(r.width() * scale);
    const auto h = static_cast<long long>(r.height() * scale);
    return std::to_string(w) + " x " + std::to_string(h);
}

platform::PixelRect CropModel::captureRect(double scale) const {
    const QRectF r = rect();
    // Flips y to count from the top. At height 600, a rectangle with y 150 and height 400 has its
    // top at 50, and at scale 2 that becomes 100.
    const double topY = height_ - r.y() - r.height();
    return {static_cast<int>(std::lround(r.x() * scale)), static_cast<int>(std::lround(topY * scale)),
            static_cast<int>(r.width() * scale), static_cast<int>(r.height() * scale)};
}

} // namespace ov
