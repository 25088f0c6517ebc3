#include "platform/x11/GlobalKeyMonitor.h"

#include <QPointer>
#include <QSocketNotifier>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace ov::platform {

namespace {

Display* xdisplay(void* display) { return static_cast<Display*>(display); }

constexpr int escapeKeyCode = 53;

} // namespace

GlobalKeyMonitor::GlobalKeyMonitor(std::function<void(const KeyMonitorEvent&)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return;
    }
    int event = 0;
    int error = 0;
    // Raw events reach every client that selects them, grabs or not, from version 2.1.
    int major = 2;
    int minor = 2;
    if (!XQueryExtension(display, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(display, &major, &minor) != Success || (major == 2 && minor < 1)) {
        XCloseDisplay(display);
        return;
    }
    unsigned char mask[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(mask, XI_RawKeyPress);
    XISetMask(mask, XI_RawKeyRelease);
    XIEventMask eventMask{XIAllMasterDevices, static_cast<int>(sizeof(mask)), mask};
    XISelectEvents(display, DefaultRootWindow(display), &eventMask, 1);
    escapeKeycode_ = XKeysymToKeycode(display, XK_Escape);

    // The modifiers already held when the monitor starts.
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (unsigned code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) != 0 && modifierOf(display, code) != 0) {
            heldModifierKeys_.insert(code);
        }
    }
    XFlush(display);
    display_ = display;
    notifier_ = new QSocketNotifier(ConnectionNumber(display), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &GlobalKeyMonitor::readEvents);
}

GlobalKeyMonitor::~GlobalKeyMonitor() {
    if (display_) {
        delete notifier_;
        XCloseDisplay(xdisplay(display_));
    }
}

std::uint32_t GlobalKeyMonitor::modifierOf(void* display, unsigned keycode) {
    switch (XkbKeycodeToKeysym(xdisplay(display), static_cast<KeyCode>(keycode), 0, 0)) {
    case XK_Shift_L:
    case XK_Shift_R:
        return shiftModifier;
    case XK_Control_L:
    case XK_Control_R:
        return controlModifier;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    case XK_ISO_Level3_Shift:
        return optionModifier;
    case XK_Super_L:
    case XK_Super_R:
        return commandModifier;
    case XK_Caps_Lock:
        return capsLockModifier;
    default:
        return 0;
    }
}

void GlobalKeyMonitor::readEvents() {
    Display* display = xdisplay(display_);
    std::vector<KeyMonitorEvent> events;
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_ || !XGetEventData(display, cookie)) {
            continue;
        }
        const auto* raw = static_cast<XIRawEvent*>(cookie->data);
        const auto keycode = static_cast<unsigned>(raw->detail);
        const bool press = cookie->evtype == XI_RawKeyPress;
        const bool repeat = (raw->flags & XIKeyRepeat) != 0;
        XFreeEventData(display, cookie);

        if (modifierOf(display, keycode) != 0) {
            if (repeat) {
                continue;
            }
            if (press) {
                heldModifierKeys_.insert(keycode);
            } else {
                heldModifierKeys_.erase(keycode);
            }
            events.push_back({KeyMonitorEvent::Kind::flagsChanged, -1, 0});
        } else if (press) {
            events.push_back({KeyMonitorEvent::Kind::keyDown, keycode == escapeKeycode_ ? escapeKeyCode : -1, 0});
        } else {
            continue;
        }
        std::uint32_t modifiers = 0;
        for (unsigned held : heldModifierKeys_) {
            modifiers |= modifierOf(display, held);
        }
        events.back().modifiers = modifiers;
    }
    // A copy: the handler may delete this monitor (Escape closes the overlay that owns it).
    const auto handler = handler_;
    const QPointer<GlobalKeyMonitor> alive(this);
    for (const auto& event : events) {
        if (!alive || !handler) {
            break;
        }
        handler(event);
    }
}

} // namespace ov::platform
