/*
 * Cuts windows to the pixels they draw and can route the pointer to such a window. Alpha is
 * scanned into a region in Qt's coordinates, which is scaled to device pixels only when it is sent
 * to the X server. Nothing here remembers a window's shape: the caller keeps the last region and
 * passes it back as `previous`. The grab does keep state, from a successful grab until its
 * release.
 */
#include "platform/ui/OverlayShape.h"

#include "platform/ui/XcbNative.h"

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <QtMath>

#include <X11/Xlib.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XInput2.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <vector>

namespace ov::platform {

namespace {

Display* qtDisplay() {
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

// The region's rectangles in device pixels.
std::vector<xcb_rectangle_t> deviceRectangles(const QRegion& region, qreal ratio) {
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(static_cast<std::size_t>(region.rectCount()));
    for (const QRect& r : region) {
        // Rounded outwards so that no drawn pixel is lost: at ratio 1.5, x 1 and width 1 run from
        // 1.5 to 3, giving left 1 and width 2.
        const int left = qFloor(r.x() * ratio);
        const int top = qFloor(r.y() * ratio);
        const int right = qCeil((r.x() + r.width()) * ratio);
        const int bottom = qCeil((r.y() + r.height()) * ratio);
        rects.push_back({static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                         static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)});
    }
    return rects;
}

void sendShape(xcb_connection_t* c, xcb_window_t id, xcb_shape_op_t op, const QRegion& region, qreal ratio) {
    const auto rects = deviceRectangles(region, ratio);
    xcb_shape_rectangles(c, op, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                         static_cast<std::uint32_t>(rects.size()), rects.data());
}

} // namespace

QRegion alphaRegion(const QImage& source, int threshold, QPoint offset) {
    const QImage image =
        source.format() == QImage::Format_ARGB32_Premultiplied || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<QRect> rects;
    std::vector<std::pair<int, int>> previous; // the runs of the band above, and where it starts
    std::size_t bandStart = 0;
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.height(); ++y) {
        runs.clear();
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width();) {
            if (qAlpha(line[x]) < threshold) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < image.width() && qAlpha(line[x]) >= threshold) ++x;
            // Alphas 0, 200, 200, 0, 255 with threshold 128 give the runs (1, 2) and (4, 1).
            runs.emplace_back(start, x - start);
        }
        if (!runs.empty() && runs == previous) {
            // The same runs as the row above: its band grows.
            for (std::size_t i = bandStart; i < rects.size(); ++i) rects[i].setHeight(rects[i].height() + 1);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [x, width] : runs) rects.emplace_back(x + offset.x(), y + offset.y(), width, 1);
        // An empty row is kept too, so equal runs on both sides of a gap form two bands.
        previous = runs;
    }
    QRegion region;
    // setRects expects rectangles sorted by y, then x, without overlap, and with the same top and
    // height within a band. The row scan yields them that way.
    region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

QRegion paintedRegion(QWidget* widget, int threshold) {
    if (widget->width() <= 0 || widget->height() <= 0) {
        return {};
    }
    QImage image(widget->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, which would otherwise fill pixels the
    // widget does not draw.
    widget->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return alphaRegion(image, threshold, widget->mapTo(widget->window(), QPoint(0, 0)));
}

QImage opaqueForm(const QImage& image, int threshold) {
    // Undoes premultiplication first: half-opaque red is stored as red 128 with alpha 128, and
    // raising the alpha alone would give dark red instead of red 255.
    QImage plain = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < plain.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(plain.scanLine(y));
        for (int x = 0; x < plain.width(); ++x) {
            line[x] = qAlpha(line[x]) >= threshold ? (line[x] | 0xff000000u) : 0u;
        }
    }
    return plain.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void setBoundingShape(QWidget* window, const QRegion& previous, const QRegion& shape) {
    xcb_connection_t* c = qtXcbConnection();
    // winId() would create a native window, so one must exist already.
    if (!c || !window->windowHandle()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const qreal ratio = window->devicePixelRatioF();
    const QRegion added = shape - previous;
    const QRegion removed = previous - shape;
    // If 3 rectangles come and 2 go in a shape of 40, those 5 are sent instead of 40. This relies
    // on `previous` being what the server holds. An empty `previous` forces a full set, since a
    // window without a shape is whole and adding to it would cut nothing.
    if (!previous.isEmpty() && added.rectCount() + removed.rectCount() < shape.rectCount()) {
        if (!removed.isEmpty()) sendShape(c, id, XCB_SHAPE_SO_SUBTRACT, removed, ratio);
        if (!added.isEmpty()) sendShape(c, id, XCB_SHAPE_SO_UNION, added, ratio);
    } else {
        sendShape(c, id, XCB_SHAPE_SO_SET, shape, ratio);
    }
    xcb_flush(c);
}

void clearBoundingShape(QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !window->windowHandle()) {
        return;
    }
    // A mask of none removes the shape; an empty rectangle list would hide the window instead.
    xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, static_cast<xcb_window_t>(window->winId()), 0, 0,
                   XCB_NONE);
    xcb_flush(c);
}

bool PointerGrab::grab(QWidget* window, bool crosshair) {
    Display* display = qtDisplay();
    if (!display || !window->windowHandle()) {
        return false;
    }
    const auto id = static_cast<Window>(window->winId());
    // A repeated call for the same window keeps the grab and its cursor, whatever `crosshair` says
    // now; for another window the old grab ends first.
    if (window_ == id) {
        return true;
    }
    release();
    int device = 0;
    if (!XIGetClientPointer(display, None, &device)) {
        return false;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_ButtonPress, XI_ButtonRelease, XI_Motion, XI_Enter, XI_Leave}) XISetMask(bits, type);
    XIEventMask mask{device, static_cast<int>(sizeof(bits)), bits};
    cursor_ = XCreateFontCursor(display, crosshair ? XC_crosshair : XC_left_ptr);
    // Owner events: over the application's own windows (the tool bar above a drawing layer)
    // the pointer works as usual; everywhere else its events come to this window.
    const Status status =
        XIGrabDevice(display, device, id, CurrentTime, cursor_, XIGrabModeAsync, XIGrabModeAsync, True, &mask);
    // window_ is set only on success, so after a refusal release() returns early and the cursor
    // has to be freed here.
    if (status != Success) {
        XFreeCursor(display, cursor_);
        cursor_ = 0;
        XFlush(display);
        return false;
    }
    XFlush(display);
    window_ = id;
    device_ = device;
    return true;
}

void PointerGrab::release() {
    if (!window_) {
        return;
    }
    // Without a display there is nothing to ungrab; the fields are cleared either way, so a second
    // call returns at once.
    if (Display* display = qtDisplay()) {
        XIUngrabDevice(display, device_, CurrentTime);
        if (cursor_) XFreeCursor(display, cursor_);
        XFlush(display);
    }
    window_ = 0;
    cursor_ = 0;
}

} // namespace ov::platform
