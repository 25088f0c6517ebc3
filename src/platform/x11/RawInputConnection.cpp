/*
 * Opens a private X connection, selects raw events on the root window and wakes its owner through
 * a socket notifier. The owner's callback is expected to call takeEvents(), which empties Xlib's
 * queue. If the connection cannot be set up, display_ stays null and the object is inert.
 */
#include "platform/x11/RawInputConnection.h"

#include <QSocketNotifier>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace ov::platform {

RawInputConnection::RawInputConnection(std::initializer_list<int> rawEvents, int requestedMinor, int minimumMinor,
                                       QObject* owner, std::function<void()> onReadable) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return;
    }
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = requestedMinor;
    // XIQueryVersion takes the client's version and overwrites it with the server's answer: with a
    // minimum of 1, an answer of 2.0 closes the connection.
    if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < minimumMinor)) {
        XCloseDisplay(display);
        return;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    for (int raw : rawEvents) {
        XISetMask(mask, raw);
    }
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(sizeof(mask)), mask};
    XISelectEvents(display, DefaultRootWindow(display), &eventMask, 1);
    XFlush(display);
    // Set only once setup has succeeded, so an open connection also has a notifier.
    display_ = display;
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, owner);
    QObject::connect(notifier_, &QSocketNotifier::activated, owner, [onReadable = std::move(onReadable)] {
        if (onReadable) onReadable();
    });
}

RawInputConnection::~RawInputConnection() {
    if (display_) {
        // The notifier is a child of the owner, so this object must be destroyed before the owner
        // deletes its children, as happens when it is a member of the owner. It also has to go
        // before the socket closes.
        delete notifier_;
        XCloseDisplay(static_cast<Display*>(display_));
    }
}

std::vector<RawInputEvent> RawInputConnection::takeEvents() {
    std::vector<RawInputEvent> events;
    auto* display = static_cast<Display*>(display_);
    if (!display) {
        return events;
    }
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        // XGetEventData comes last in the test because each success must be paired with
        // XFreeEventData below.
        if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display, cookie)) {
            continue;
        }
        const auto* raw = static_cast<XIRawEvent*>(cookie->data);
        events.push_back({cookie->evtype, raw->detail, raw->flags});
        XFreeEventData(display, cookie);
    }
    return events;
}

} // namespace ov::platform
