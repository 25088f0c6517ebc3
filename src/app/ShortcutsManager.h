#pragma once

#include "foundation/NotificationNames.h"

#include "platform/KeyCombination.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

namespace platform {
class KeyboardShortcuts;
}

// The application's thirteen global hot keys: their names and default keys, what each does,
// and switching them off as a group. Most post an app-wide notification that the recording
// manager, the markup tools and the window manager act on; "Start/Stop Recording" starts or
// stops a recording itself. The keys live in `platform::KeyboardShortcuts` (the user's own
// combinations, grabbing on X11). Main thread.
class ShortcutsManager final {
public:
    struct Definition {
        std::string name;
        platform::KeyCombination defaultShortcut;
        bool onKeyUp = false;                                   // the drawing keys act when the key is released
        const NotificationName::Name<>* notification = nullptr; // what the key posts; none for start/stop and clear
    };
    // The thirteen names in their order.
    static const std::vector<Definition>& definitions();

    // Defines every name with its default in the registry (the preferences list them before
    // anyone signs in). Idempotent.
    static void defineShortcuts(platform::KeyboardShortcuts& shortcuts);
    // Gives every name its action (which switches it on), then `disableShortcuts`.
    static void registerShortcuts(platform::KeyboardShortcuts& shortcuts);
    // Switches off every name but "Start/Stop Recording": outside a recording only that key is
    // taken from the other applications. While nobody is signed in that one goes off too (the
    // end of a recording that a sign-out left running).
    static void disableShortcuts(platform::KeyboardShortcuts& shortcuts);
    // Switches one name on or off. Switching on before the actions were registered (a user who
    // signs in after the launch) registers them first, so the key does something.
    static void setShortcutEnabled(platform::KeyboardShortcuts& shortcuts, const std::string& name, bool enabled);

    static void handleStartStop();
    static void handleClearScreen();
    static void postShortcutNotification(const NotificationName::Name<>& notification);
};

} // namespace ov
