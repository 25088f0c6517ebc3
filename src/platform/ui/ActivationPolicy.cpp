/*
 * Keeps ordinary windows in or out of the task bar and pager by setting their X11 window state.
 * One policy value is shared by all windows: setting it updates the visible ones, and an event
 * filter on the application applies it to others as they are shown. Windows already mapped are
 * changed by a request to the window manager, the rest by editing their state property. Without an
 * X connection the policy is still stored, but no window is touched.
 */
#include "platform/ui/ActivationPolicy.h"

#include "platform/ui/XcbNative.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ov::platform {

namespace {

ActivationPolicy currentPolicy = ActivationPolicy::regular;

bool isMapped(xcb_connection_t* c, xcb_window_t id) {
    auto cookie = xcb_get_window_attributes(c, id);
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c, cookie, nullptr);
    // No reply, as for a window that is already gone, counts as not mapped. A window that is
    // mapped inside an unmapped parent still counts as mapped.
    const bool mapped = reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    std::free(reply);
    return mapped;
}

// Puts the window in or out of the task bar: a window on screen through the window manager
// (EWMH client message), one not mapped yet through its state property, which the window
// manager reads when it maps it.
void applyPolicy(QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    // The handle is tested before winId() is called, because winId() would create a native window
    // for a widget that has none yet.
    if (!c || !window->windowHandle()) {
        return;
    }
    const bool skip = currentPolicy == ActivationPolicy::accessory;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t skipAtoms[] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                    internAtom(c, "_NET_WM_STATE_SKIP_PAGER")};
    if (isMapped(c, id)) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = state;
        // Add or remove, never toggle, so applying the same policy twice changes nothing. One
        // message carries both atoms.
        message.data.data32[0] = skip ? 1 : 0; // add or remove
        message.data.data32[1] = skipAtoms[0];
        message.data.data32[2] = skipAtoms[1];
        message.data.data32[3] = 1; // from an application
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // Sent to the root window with these two event masks, which is how EWMH has a client reach
        // the window manager.
        xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    } else {
        // Keep what Qt has put there (above, stays on top).
        auto atoms = atomListProperty(c, id, state);
        // Each atom is erased before it may be added, so repeated calls leave no duplicates. A
        // list of "above" and "skip taskbar" becomes "above" alone under regular, and "above",
        // "skip taskbar", "skip pager" under accessory.
        for (xcb_atom_t a : skipAtoms) {
            std::erase(atoms, a);
            if (skip) atoms.push_back(a);
        }
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    // xcb buffers its requests; without the flush the change could wait until something else is
    // sent.
    xcb_flush(c);
}

// Applies the policy to each ordinary window as it is shown (before it is mapped).
class PolicyFilter final : public QObject {
public:
    // The static local installs the filter once however often the policy is set. The application
    // object must exist by then, and it owns the filter.
    static void ensureInstalled() {
        static PolicyFilter* filter = [] {
            auto* f = new PolicyFilter(qApp);
            qApp->installEventFilter(f);
            return f;
        }();
        (void)filter;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (isOrdinaryWindow(widget)) {
                applyPolicy(widget);
            }
        }
        // The event is only observed; returning true would keep the widget from getting its show
        // event.
        return false;
    }

private:
    using QObject::QObject;
};

} // namespace

void setActivationPolicy(ActivationPolicy policy) {
    PolicyFilter::ensureInstalled();
    // Stored before the loop, because applyPolicy() reads the shared value. Hidden windows are
    // passed over: the filter handles them when they are shown.
    currentPolicy = policy;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && isOrdinaryWindow(window)) {
            applyPolicy(window);
        }
    }
}

ActivationPolicy activationPolicy() { return currentPolicy; }

// Child widgets are ruled out first, then types such as Qt::Tool and Qt::Popup, then windows
// without a frame.
bool isOrdinaryWindow(const QWidget* window) {
    if (!window->isWindow()) return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

// Reads the property from the X server and not the policy, so it can differ from the policy until
// the window manager has acted on a request.
bool skipsTaskbar(const QWidget* window) {
    xcb_connection_t* c = qtXcbConnection();
    if (!c || !window->windowHandle()) return false;
    const auto atoms = atomListProperty(c, static_cast<xcb_window_t>(window->winId()), internAtom(c, "_NET_WM_STATE"));
    return std::ranges::find(atoms, internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR")) != atoms.end();
}

} // namespace ov::platform
