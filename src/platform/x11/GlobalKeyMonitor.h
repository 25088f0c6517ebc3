#pragma once

#include "platform/x11/RawInputConnection.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <set>

namespace ov::platform {

// The modifier keys held, as the desktop toolkit names them: command is the Super (logo) key.
enum ModifierFlag : std::uint32_t {
    capsLockModifier = 1u << 16,
    shiftModifier = 1u << 17,
    controlModifier = 1u << 18,
    optionModifier = 1u << 19,
    commandModifier = 1u << 20,
};

// The name, as the user knows it, of the key that acts as command here (what a hint tells the
// user to hold): the Super key.
inline const char* commandKeyName() { return "Super"; }

// One key event as a keyboard monitor sees it: a key pressed (with its key code in the desktop
// toolkit's numbering where it has one: Escape is 53) or the set of held modifiers changed.
struct KeyMonitorEvent {
    enum class Kind { keyDown, flagsChanged };
    Kind kind = Kind::keyDown;
    int keyCode = -1;            // 53 for Escape, -1 for keys without a code here
    std::uint32_t modifiers = 0; // ModifierFlag bits held after the event
};

// Sees key presses and modifier changes anywhere on the X display, whichever application has
// the keyboard, without grabbing it (XInput 2 raw events on the root window, on a connection of
// its own). The handler runs on the main thread. Without an X display or XInput 2.1 it sees
// nothing (`isActive` is false).
class GlobalKeyMonitor final : public QObject {
    Q_OBJECT
public:
    explicit GlobalKeyMonitor(std::function<void(const KeyMonitorEvent&)> handler, QObject* parent = nullptr);
    ~GlobalKeyMonitor() override;

    bool isActive() const { return connection_.isOpen(); }

private:
    void readEvents();
    static std::uint32_t modifierOf(void* display, unsigned keycode);

    std::function<void(const KeyMonitorEvent&)> handler_;
    RawInputConnection connection_;
    unsigned escapeKeycode_ = 0;
    std::set<unsigned> heldModifierKeys_;
};

} // namespace ov::platform
