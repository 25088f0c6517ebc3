/*
 * Watches the compositor selection and the root window's stacking property, and turns their X
 * events into Qt signals. The constructor selects the events, takes the first compositor state and
 * hands the connection's socket to a notifier, which calls readEvents on the thread's event loop.
 * Each call drains the queue before it signals, so a burst of events gives at most one signal of
 * each kind. When set-up stops early, connection_ stays null and the compositor state keeps its
 * default of true.
 */
#include "platform/x11/DesktopWatcher.h"

#include "platform/x11/XConnection.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace ov::platform {

namespace {

// The screen number of the display name ("host:0.1" -> 1).
int screenNumber() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !std::strchr(display, ':')) {
        return 0;
    }
    // The dot is looked for after the last colon, as a host name may hold dots too: "my.host:0.1"
    // gives 1, and ":0" gives 0.
    const char* dot = std::strchr(std::strrchr(display, ':'), '.');
    return dot ? std::atoi(dot + 1) : 0;
}

} // namespace

DesktopWatcher& DesktopWatcher::shared() {
    // Made once and kept for the life of the process (owned by the application object).
    static DesktopWatcher* watcher = [] {
        auto* w = new DesktopWatcher();
        if (QCoreApplication::instance()) {
            w->setParent(QCoreApplication::instance());
        }
        return w;
    }();
    return *watcher;
}

DesktopWatcher::DesktopWatcher() {
    // Only where the application's windows are on that display (not on Qt's offscreen platform).
    if (!std::getenv("DISPLAY") || QGuiApplication::platformName() != "xcb") {
        return;
    }
    auto connection = std::make_unique<XConnection>();
    if (!connection->isOpen()) {
        return;
    }
    // Still a local here: connection_ is set only once XFixes is known to be present, so
    // isActive() is false after any of the early returns.
    xcb_connection_t* c = connection->get();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) {
        return;
    }
    // XFixes wants its version asked for before its requests are used.
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    xfixesFirstEvent_ = xfixes->first_event;
    selection_ = connection->atom(("_NET_WM_CM_S" + std::to_string(screenNumber())).c_str());
    stackingAtom_ = connection->atom("_NET_CLIENT_LIST_STACKING");
    xcb_xfixes_select_selection_input(c, connection->root(), selection_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    // Event masks on a window are kept per client, so this leaves the root events that Qt selected
    // on its own connection as they are.
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, connection->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    // Must come before queryCompositor, which reads through connection_. The events are selected
    // by now, so a change of owner is either in this first answer or reported by a later event.
    connection_ = std::move(connection);
    hasCompositor_ = queryCompositor();
    notifier_ = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &DesktopWatcher::readEvents);
}

// Defined here, where XConnection is a complete type, as the unique_ptr in the header needs to
// delete it.
DesktopWatcher::~DesktopWatcher() = default;

bool DesktopWatcher::queryCompositor() const {
    xcb_connection_t* c = connection_->get();
    xcb_get_selection_owner_reply_t* reply =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr);
    // A failed request counts as no compositor, the same as a selection without an owner.
    const bool owned = reply && reply->owner != XCB_WINDOW_NONE;
    std::free(reply);
    return owned;
}

std::vector<std::uint32_t> DesktopWatcher::stackingOrder() const {
    if (!connection_) {
        return {};
    }
    return connection_->cardinals(connection_->root(), stackingAtom_);
}

void DesktopWatcher::simulateCompositor(bool running) {
    if (running == hasCompositor_) {
        return;
    }
    // Set before the signal, so a handler that calls hasCompositor() gets the new value.
    hasCompositor_ = running;
    emit compositorChanged(running);
}

void DesktopWatcher::readEvents() {
    xcb_connection_t* c = connection_->get();
    bool selectionChanged = false;
    bool stacking = false;
    while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
        // The top bit marks events sent by another client; masking it off lets those match as
        // well.
        const auto type = static_cast<std::uint8_t>(event->response_type & 0x7f);
        // The server assigns extension event numbers at run time, so the type is compared with an
        // offset from XFixes' first event.
        if (type == xfixesFirstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) {
            selectionChanged = true;
        } else if (type == XCB_PROPERTY_NOTIFY) {
            stacking |= reinterpret_cast<xcb_property_notify_event_t*>(event)->atom == stackingAtom_;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(c)) {
        // The display went away: nothing more to watch.
        notifier_->setEnabled(false);
        return;
    }
    if (selectionChanged) {
        // The owner as it is now, not as the events said in turn: a compositor that restarts
        // quickly is seen once.
        const bool running = queryCompositor();
        if (running != hasCompositor_) {
            hasCompositor_ = running;
            emit compositorChanged(running);
        }
    }
    if (stacking) {
        emit stackingChanged();
    }
}

} // namespace ov::platform
