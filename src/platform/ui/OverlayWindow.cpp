#include "platform/ui/OverlayWindow.h"

#include "platform/ui/WindowStacking.h"
#include "platform/ui/XcbNative.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

namespace ov::platform {

namespace {

constexpr const char* inputModeProperty = "ovInputMode";
constexpr const char* inputRegionProperty = "ovInputRegion";

// Writes the window's input shape: the whole window for takeAll, else the region's rectangles
// (none: every click passes). The region is in window coordinates; X wants device pixels.
void applyInputShape(QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !window->windowHandle()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A window told to ignore the pointer (see setIgnoresMouseEvents) lets every click through,
    // whatever its mode.
    const auto mode = ignoresMouseEvents(window) ? InputMode::passAll : inputMode(window);
    if (mode == InputMode::takeAll) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        const qreal ratio = window->devicePixelRatioF();
        std::vector<xcb_rectangle_t> rects;
        if (mode == InputMode::passAllBut) {
            for (const QRect& r : inputRegion(window)) {
                const QRect device(QPoint(qFloor(r.x() * ratio), qFloor(r.y() * ratio)),
                                   QPoint(qCeil((r.right() + 1) * ratio) - 1, qCeil((r.bottom() + 1) * ratio) - 1));
                rects.push_back({static_cast<std::int16_t>(device.x()), static_cast<std::int16_t>(device.y()),
                                 static_cast<std::uint16_t>(device.width()),
                                 static_cast<std::uint16_t>(device.height())});
            }
        }
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0,
                             static_cast<std::uint32_t>(rects.size()), rects.data());
    }
    xcb_flush(c);
}

// Keeps the window out of task bars and pagers (read by the window manager when it maps it).
void applySkipTaskbar(QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t wanted[] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                 internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    // Keep what Qt has put there already (above, stays on top).
    std::vector<xcb_atom_t> atoms = atomListProperty(c, id, state);
    for (xcb_atom_t a : wanted) {
        if (std::find(atoms.begin(), atoms.end(), a) == atoms.end()) {
            atoms.push_back(a);
        }
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
    xcb_flush(c);
}

// A borderless window as large as its display is taken by window managers for a full-screen
// one, and stacked above every level while it has the focus. Typed as a dock, an overlay that
// covers a display stays among the windows kept above, in level order, focused or not.
void applyDockType(QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c) {
        return;
    }
    const xcb_atom_t dock = internAtom(c, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()),
                        internAtom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    xcb_flush(c);
}

QPoint pixelCorner(const QScreen* screen) {
    return QPoint(qRound(screen->geometry().x() * screen->devicePixelRatio()),
                  qRound(screen->geometry().y() * screen->devicePixelRatio()));
}

// Whether the screen shows `colour` at `pixel` now, read on Qt's connection: after every request
// Qt has made (an unmap among them).
bool screenShows(xcb_connection_t* c, QPoint pixel, QColor colour) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(c,
                            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, static_cast<std::int16_t>(pixel.x()),
                                          static_cast<std::int16_t>(pixel.y()), 1, 1, ~0u),
                            nullptr);
    bool shows = false;
    // 24- and 32-bit visuals come as one 32-bit little-endian BGRX value.
    if (reply && (reply->depth == 24 || reply->depth == 32) && xcb_get_image_data_length(reply) >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), sizeof value);
        const int red = int((value >> 16) & 0xff), green = int((value >> 8) & 0xff), blue = int(value & 0xff);
        constexpr int near = 24;
        shows = std::abs(red - colour.red()) < near && std::abs(green - colour.green()) < near &&
                std::abs(blue - colour.blue()) < near;
    }
    std::free(reply);
    return shows;
}

// The pixel of the X screen (device pixels) under a window's point (window coordinates).
QPoint screenPixel(const QWidget* window, QPoint point) {
    const QScreen* screen = window->screen();
    const QPoint global = window->mapToGlobal(point);
    if (!screen) {
        return global;
    }
    const qreal ratio = screen->devicePixelRatio();
    const QPoint offset = global - screen->geometry().topLeft();
    return pixelCorner(screen) + QPoint(qRound(offset.x() * ratio), qRound(offset.y() * ratio));
}

// Runs `then` on the main thread once the screen, as a screen capture reads it, no longer shows
// `colour` at `pixel` (see screenPixel), `atMost` later at the latest; at once without an X server.
void whenScreenNoLongerShows(QPoint pixel, QColor colour, std::chrono::milliseconds atMost,
                             std::function<void()> then) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !screenShows(c, pixel, colour)) {
        then();
        return;
    }
    // Looked at again every 10 ms (a pixel read is one small request).
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(10);
    const auto deadline = std::chrono::steady_clock::now() + atMost;
    QObject::connect(timer, &QTimer::timeout, timer, [timer, c, pixel, colour, deadline, then = std::move(then)] {
        if (screenShows(c, pixel, colour) && std::chrono::steady_clock::now() < deadline) {
            return;
        }
        timer->stop();
        timer->deleteLater();
        then();
    });
    timer->start();
}

} // namespace

void setInputMode(QWidget* window, InputMode mode, const QRegion& regions) {
    window->setProperty(inputModeProperty, static_cast<int>(mode));
    window->setProperty(inputRegionProperty, mode == InputMode::passAllBut ? regions : QRegion());
    if (qtXcbConnection()) {
        window->winId(); // the shape belongs to the native window: make it now
        applyInputShape(window);
    }
    if (auto* overlay = qobject_cast<OverlayWindow*>(window)) {
        overlay->updatePointerGrab();
    }
}

InputMode inputMode(const QWidget* window) {
    const QVariant value = window->property(inputModeProperty);
    return value.isValid() ? static_cast<InputMode>(value.toInt()) : InputMode::takeAll;
}

QRegion inputRegion(const QWidget* window) {
    switch (inputMode(window)) {
    case InputMode::passAll:
        return {};
    case InputMode::takeAll:
        return QRegion(window->rect());
    case InputMode::passAllBut:
        break;
    }
    return window->property(inputRegionProperty).value<QRegion>();
}

QScreen* screenForDisplay(const std::optional<DisplayInfo>& display) {
    if (!display) {
        return QGuiApplication::primaryScreen();
    }
    const auto screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->name().toStdString() == display->name) {
            return screen;
        }
    }
    for (QScreen* screen : screens) {
        if (pixelCorner(screen) == QPoint(display->bounds.x, display->bounds.y)) {
            return screen;
        }
    }
    return QGuiApplication::primaryScreen();
}

std::optional<DisplayInfo> displayForScreen(const QScreen* screen) {
    if (!screen) {
        return std::nullopt;
    }
    const auto displays = DisplayList::displays();
    for (const auto& display : displays) {
        if (display.name == screen->name().toStdString()) {
            return display;
        }
    }
    for (const auto& display : displays) {
        if (QPoint(display.bounds.x, display.bounds.y) == pixelCorner(screen)) {
            return display;
        }
    }
    return std::nullopt;
}

OverlayWindow::OverlayWindow(int level, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowLevel(this, level);
    setShownOnAllWorkspaces(this);
    coverDisplay(std::nullopt);
    shaped_ = !hasCompositor();
    onCompositorChanged(this, [this](bool running) { setShaped(!running); });
}

int OverlayWindow::level() const { return windowLevel(this); }

void OverlayWindow::coverDisplay(const std::optional<DisplayInfo>& display) {
    screen_ = screenForDisplay(display);
    if (!screen_) {
        return;
    }
    if (windowHandle()) {
        windowHandle()->setScreen(screen_);
    } else {
        // Before the native window exists: it is created on this screen.
        setScreen(screen_);
    }
    area_.reset();
    setGeometry(screen_->geometry());
    setFixedSize(screen_->geometry().size());
}

void OverlayWindow::coverArea(const QRect& area) {
    area_ = area;
    setFixedSize(area.size());
    setGeometry(area);
}

QRect OverlayWindow::coveredRect() const {
    if (area_) {
        return *area_;
    }
    return screen_ ? screen_->geometry() : QRect();
}

QScreen* OverlayWindow::overlayScreen() const { return screen_; }

qreal OverlayWindow::scale() const { return screen_ ? screen_->devicePixelRatio() : 1.0; }

void OverlayWindow::orderFront(bool makeKey) {
    setWindowOpacity(1.0); // after orderOutLeavingNoTrace
    platform::orderFront(this, makeKey);
}

void OverlayWindow::orderOutLeavingNoTrace(QPoint mark, QColor colour, std::chrono::milliseconds atMost,
                                           std::function<void()> gone) {
    if (!isVisible() || !qtXcbConnection()) {
        hide();
        gone();
        return;
    }
    const QPoint pixel = screenPixel(this, mark);
    if (shaped_) {
        hide();
        whenScreenNoLongerShows(pixel, colour, atMost, std::move(gone));
        return;
    }
    // A compositor that does not honour the opacity still has it go once it is unmapped.
    setWindowOpacity(0.0);
    const QPointer<OverlayWindow> self(this);
    whenScreenNoLongerShows(pixel, colour, atMost / 2, [self, pixel, colour, atMost, gone = std::move(gone)] {
        if (self) {
            self->hide();
        }
        whenScreenNoLongerShows(pixel, colour, atMost / 2, gone);
    });
}

QRegion OverlayWindow::shapeRegion() {
    QRegion region;
    const std::function<void(QWidget*)> collect = [&](QWidget* parent) {
        for (QObject* object : parent->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || child->isHidden()) continue;
            if (child->geometry().contains(parent->rect())) {
                collect(child); // a backdrop: what lies on it counts
            } else {
                region += paintedRegion(child);
            }
        }
    };
    collect(this);
    return region;
}

void OverlayWindow::setShaped(bool shaped) {
    if (shaped == shaped_) {
        return;
    }
    shaped_ = shaped;
    shapedChanged();
    if (!shaped_) {
        clearBoundingShape(this);
        shape_ = QRegion();
        shapeSent_ = false;
    }
    updateShape();
    updatePointerGrab();
    update();
}

void OverlayWindow::updateShape() {
    if (!shaped_) {
        return;
    }
    QRegion region = shapeRegion() & rect();
    if (shapeSent_ && region == shape_) {
        return;
    }
    if (windowHandle()) {
        setBoundingShape(this, shapeSent_ ? shape_ : QRegion(), region);
        shapeSent_ = true;
    }
    shape_ = std::move(region);
    updatePointerGrab();
}

void OverlayWindow::updatePointerGrab() {
    // Clicks must reach the overlay everywhere while it shows less than its whole window.
    const bool everywhere = !ignoresMouseEvents(this) && (QRegion(rect()) - platform::inputRegion(this)).isEmpty();
    const bool wanted = shaped_ && isVisible() && everywhere && shape_ != QRegion(rect());
    if (!wanted) {
        grab_.release();
        return;
    }
    if (!grab_.grab(this, true) && !grabRetryPending_) {
        // Another client holds the pointer (a button still down), or the window is not mapped
        // yet: asked again shortly.
        grabRetryPending_ = true;
        QTimer::singleShot(100, this, [this] {
            grabRetryPending_ = false;
            updatePointerGrab();
        });
    }
}

bool OverlayWindow::event(QEvent* event) {
    // Before Qt paints and shows the new picture, the shape is made to match it: what goes is cut
    // away before its pixels turn see-through (black), what comes is shown once painted.
    if (event->type() == QEvent::UpdateRequest && shaped_ && isVisible()) {
        updateShape();
    }
    return QWidget::event(event);
}

void OverlayWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    grab_.release();
}

bool OverlayWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && event->type() == QEvent::Expose && inputShapePending_ &&
        windowHandle()->isExposed()) {
        inputShapePending_ = false;
        // Cleared first, so that the window manager sees a change even when the region is
        // the same as before the window was mapped.
        xcb_connection_t* c = qtXcbConnection();
        if (c && windowHandle()) {
            xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, static_cast<xcb_window_t>(winId()), 0, 0, XCB_NONE);
        }
        applyInputShape(this);
        if (shaped_) {
            // Set again as a whole, so that the window manager's frame takes it too.
            shapeSent_ = false;
            updateShape();
        }
        // Now that the window manager has it, the levels are put in order again.
        restackWindowLevels();
        updatePointerGrab();
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    applySkipTaskbar(this);
    if (screen_ && !area_) {
        applyDockType(this);
    }
    applyInputShape(this);
    if (shaped_) {
        // Cut before the window is mapped: it never shows a see-through (black) part.
        shapeSent_ = false;
        updateShape();
    }
    inputShapePending_ = true;
    if (windowHandle() && !filterInstalled_) {
        filterInstalled_ = true;
        windowHandle()->installEventFilter(this);
    }
    // The window manager may have moved it by its own placement rules.
    if (screen_ && geometry() != coveredRect()) {
        setGeometry(coveredRect());
    }
}

} // namespace ov::platform
