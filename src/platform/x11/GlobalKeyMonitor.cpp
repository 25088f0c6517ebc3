/*
 * Turns raw key events into keyDown and flagsChanged calls on a handler. The constructor records
 * which modifier keys are already down; from then on readEvents() keeps that set current and
 * derives the modifier bits of each reported event from it. Events are first collected and only
 * then delivered, because the handler may destroy the monitor.
 */
#include "platform/x11/GlobalKeyMonitor.h"

#include <QPointer>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

namespace ov::platform {

namespace {

Display* monitorDisplay(void* display) { return static_cast<Display*>(display); }

constexpr int escapeKeyCode = 53;

} // namespace

// Raw events reach every client that selects them, grabs or not, from version 2.1.
GlobalKeyMonitor::GlobalKeyMonitor(std::function<void(const KeyMonitorEvent&)> handler, QObject* parent)
    : QObject(parent),
      handler_(std::move(handler)),
      connection_({XI_RawKeyPress, XI_RawKeyRelease}, 2, 1, this, [this] { readEvents(); }) {
    if (!connection_.isOpen()) {
        return;
    }
    Display* display = monitorDisplay(connection_.display());
    escapeKeycode_ = XKeysymToKeycode(display, XK_Escape);
    // The modifiers already held when the monitor starts.
    char keys[32] = {};
    // One bit per keycode: keycode 50 is bit 2 of byte 6. X keycodes start at 8, so the loop does
    // too.
    XQueryKeymap(display, keys);
    for (unsigned code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) != 0 && modifierOf(display, code) != 0) {
            heldModifierKeys_.insert(code);
        }
    }
}

GlobalKeyMonitor::~GlobalKeyMonitor() = default;

// Reads the unshifted symbol of the first layout group, so the answer does not change while Shift
// is held. Zero means the key is no modifier, which readEvents() uses to tell the two kinds of
// event apart.
std::uint32_t GlobalKeyMonitor::modifierOf(void* display, unsigned keycode) {
    switch (XkbKeycodeToKeysym(monitorDisplay(display), static_cast<KeyCode>(keycode), 0, 0)) {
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
    Display* display = monitorDisplay(connection_.display());
    std::vector<KeyMonitorEvent> events;
    for (const auto& raw : connection_.takeEvents()) {
        const auto keycode = static_cast<unsigned>(raw.detail);
        const bool press = raw.type == XI_RawKeyPress;
        const bool repeat = (raw.flags & XIKeyRepeat) != 0;

        if (modifierOf(display, keycode) != 0) {
            if (repeat) {
                continue;
            }
            // Keys are tracked by keycode, not by flag: with both Shift keys down, releasing one
            // leaves the other in the set and shiftModifier stays on.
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
        // Computed after the set is updated, so a modifier's own press is included and its own
        // release is not. The Caps Lock bit means that the key is down, not that the lock is on.
        std::uint32_t modifiers = 0;
        for (unsigned held : heldModifierKeys_) {
            modifiers |= modifierOf(display, held);
        }
        events.back().modifiers = modifiers;
    }
    // A copy: the handler may delete this monitor (Escape closes the overlay that owns it).
    const auto handler = handler_;
    // Becomes null when the handler deletes this monitor; the loop uses only locals, so it can
    // then stop without touching a member.
    const QPointer<GlobalKeyMonitor> alive(this);
    for (const auto& event : events) {
        if (!alive || !handler) {
            break;
        }
        handler(event);
    }
}

} // namespace ov::platform
