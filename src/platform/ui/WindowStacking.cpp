#include "platform/ui/WindowStacking.h"

#include "platform/ui/OverlayWindow.h"
#include "platform/ui/XcbNative.h"
#include "platform/x11/DesktopWatcher.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace ov::platform {

namespace {

constexpr const char* levelProperty = "ovWindowLevel";
constexpr const char* stickyProperty = "ovShownOnAllWorkspaces";
constexpr std::uint32_t allDesktops = 0xFFFFFFFF;

// Changes window flags without hiding a window that is already shown.
void setFlag(QWidget* window, Qt::WindowType flag, bool on) {
    Qt::WindowFlags flags = window->windowFlags();
    flags.setFlag(flag, on);
    if (flags == window->windowFlags()) {
        return;
    }
    if (window->windowHandle()) {
        window->overrideWindowFlags(flags);
        window->windowHandle()->setFlags(flags);
        // At once, not at the next turn of the event loop: a click may follow right away.
        if (xcb_connection_t* c = qtXcbConnection()) {
            xcb_flush(c);
        }
    } else {
        window->setWindowFlags(flags);
    }
}

void applyStickyProperty(QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
    // Read by the window manager when the window is mapped...
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // ...and asked for when it is on screen already.
    if (window->windowHandle() && window->windowHandle()->isExposed()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = desktop;
        message.data.data32[0] = allDesktops;
        message.data.data32[1] = 1; // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }
    xcb_flush(c);
}

// Restacks the levelled windows each time one of them is shown, and sets the workspace property
// of the windows that want it before they are mapped again.
class StackingFilter final : public QObject {
public:
    static void ensureInstalled() {
        static StackingFilter* filter = [] {
            auto* f = new StackingFilter(qApp);
            qApp->installEventFilter(f);
            // The window manager raises a window that is clicked or activated within its layer,
            // whatever its level: when its stacking changes, the levels are checked again.
            f->check_.setSingleShot(true);
            f->check_.setInterval(30);
            QObject::connect(&f->check_, &QTimer::timeout, f, &StackingFilter::restackIfOutOfOrder);
            QObject::connect(&DesktopWatcher::shared(), &DesktopWatcher::stackingChanged, f,
                             [f] { f->check_.start(); });
            return f;
        }();
        (void)filter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Shown, or activated (the window manager raises a window that is clicked, whatever its
        // level): the levels are put back in order.
        if ((event->type() != QEvent::Show && event->type() != QEvent::WindowActivate) || !watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        if (!widget->isWindow()) {
            return false;
        }
        if (event->type() == QEvent::Show && widget->property(stickyProperty).toBool()) {
            applyStickyProperty(widget);
        }
        if (windowLevel(widget) > 0) {
            QTimer::singleShot(0, qApp, &restackWindowLevels);
        }
        return false;
    }

private:
    using QObject::QObject;

    // Restacks when a levelled window lies under one of a lower level. A window manager that
    // keeps refusing is asked a few times only, until the order is right again.
    void restackIfOutOfOrder() {
        const auto order = DesktopWatcher::shared().stackingOrder();
        int highestBelow = 0; // the highest level met so far, going up
        bool outOfOrder = false;
        for (std::uint32_t id : order) {
            const int level = levelOfVisibleWindow(id);
            if (level <= 0) continue;
            if (level < highestBelow) outOfOrder = true;
            highestBelow = std::max(highestBelow, level);
        }
        if (!outOfOrder) {
            refused_ = 0;
            return;
        }
        if (++refused_ > 5) return;
        restackWindowLevels();
    }

    static int levelOfVisibleWindow(std::uint32_t id) {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->isVisible() && widget->windowHandle() && static_cast<std::uint32_t>(widget->winId()) == id) {
                return windowLevel(widget);
            }
        }
        return 0;
    }

    QTimer check_;
    int refused_ = 0;
};

} // namespace

void setWindowLevel(QWidget* window, int level) {
    StackingFilter::ensureInstalled();
    window->setProperty(levelProperty, level);
    setFlag(window, Qt::WindowStaysOnTopHint, level > 0);
    if (window->isVisible()) {
        restackWindowLevels();
    }
}

int windowLevel(const QWidget* window) { return window->property(levelProperty).toInt(); }

void restackWindowLevels() {
    std::vector<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && windowLevel(widget) > 0) {
            windows.push_back(widget);
        }
    }
    std::stable_sort(windows.begin(), windows.end(),
                     [](const QWidget* a, const QWidget* b) { return windowLevel(a) < windowLevel(b); });
    xcb_connection_t* c = qtXcbConnection();
    for (QWidget* window : windows) {
        window->raise();
        if (c) {
            // Window managers may refuse a plain raise from an application that is not active;
            // a restack asked for as a pager would is carried out.
            xcb_client_message_event_t message{};
            message.response_type = XCB_CLIENT_MESSAGE;
            message.format = 32;
            message.window = static_cast<xcb_window_t>(window->winId());
            message.type = internAtom(c, "_NET_RESTACK_WINDOW");
            message.data.data32[0] = 2; // from a pager
            message.data.data32[1] = XCB_WINDOW_NONE;
            message.data.data32[2] = XCB_STACK_MODE_ABOVE;
            const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&message));
        }
    }
    if (c) {
        xcb_flush(c);
    }
}

void setShownOnAllWorkspaces(QWidget* window) {
    StackingFilter::ensureInstalled();
    window->setProperty(stickyProperty, true);
    if (window->isVisible()) {
        applyStickyProperty(window);
    }
}

void setIgnoresMouseEvents(QWidget* window, bool ignores) {
    setFlag(window, Qt::WindowTransparentForInput, ignores);
    // The input region itself, set at once: empty lets every click through, none is the whole
    // window again.
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !window->windowHandle()) {
        return;
    }
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_xfixes_region_t region = XCB_NONE;
    if (ignores) {
        region = xcb_generate_id(c);
        xcb_xfixes_create_region(c, region, 0, nullptr);
    }
    xcb_xfixes_set_window_shape_region(c, id, XCB_SHAPE_SK_INPUT, 0, 0, region);
    if (region != XCB_NONE) {
        xcb_xfixes_destroy_region(c, region);
    }
    xcb_flush(c);
    if (auto* overlay = qobject_cast<OverlayWindow*>(window)) {
        overlay->updatePointerGrab();
    }
}

bool ignoresMouseEvents(const QWidget* window) { return window->windowFlags().testFlag(Qt::WindowTransparentForInput); }

bool hasCompositor() {
    // Without an X server (offscreen) nothing shows black, unless a test says otherwise.
    return DesktopWatcher::shared().hasCompositor();
}

void onCompositorChanged(QObject* context, std::function<void(bool)> handler) {
    QObject::connect(&DesktopWatcher::shared(), &DesktopWatcher::compositorChanged, context,
                     [handler = std::move(handler)](bool running) { handler(running); });
}

void orderFront(QWidget* window, bool makeKey) {
    window->setAttribute(Qt::WA_ShowWithoutActivating, !makeKey);
    window->show();
    window->raise();
    if (makeKey) {
        window->activateWindow();
    }
    restackWindowLevels();
}

} // namespace ov::platform
