#pragma once

#include "app/PrivacyPermission.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The hot keys the shell switches by name.
namespace ShortcutName {
inline const std::string startStopRecording = "Start/Stop Recording";
inline const std::string pauseResumeRecording = "Pause/Resume Recording";
inline const std::string cancelRecording = "Cancel Recording";
inline const std::string mouseEmphasis = "Mouse Emphasis";
inline const std::string mouseFocus = "Mouse Focus";
inline const std::string highlight = "Highlight";
inline const std::string eraser = "Eraser";
inline const std::string clearScreen = "Clear Screen";
inline const std::string closeMarkupTool = "Close Markup Tool";
inline const std::string increaseBrushSize = "Increase Brush Size";
inline const std::string decreaseBrushSize = "Decrease Brush Size";
inline const std::string changeColorLeft = "Change color left";
inline const std::string changeColorRight = "Change color right";
// The four keys of the drawing layer, switched together.
inline const std::vector<std::string> drawing = {increaseBrushSize, decreaseBrushSize, changeColorLeft,
                                                 changeColorRight};
} // namespace ShortcutName

// What the application shell needs of services that live elsewhere (the hot keys, push
// messages, the permission checks, the updater). `main` fills them at start-up, as those services
// come; an unset one does nothing, or answers "nothing missing". Main thread.
struct ShellServices {
    // The permissions not granted now, in their order.
    std::function<std::vector<PrivacyPermission>()> missingPermissions;

    // Hot keys: registers every hot key's action (at launch, signed in); switches one on or off
    // by name; switches off every hot key but "Start/Stop Recording".
    std::function<void()> registerShortcuts;
    std::function<void(const std::string& name, bool enabled)> setShortcutEnabled;
    std::function<void()> disableShortcuts;

    // Push messages: sets them up for the signed-in user (nothing while nobody is signed in);
    // reports a change of the push token to the back end (at sign-out: the empty text).
    std::function<void()> registerForPushNotifications;
    std::function<void(const std::optional<std::string>& oldToken, const std::string& newToken)> updatePushToken;

    // The updater's automatic checks are switched on.
    std::function<void()> startAutomaticUpdateChecks;

    static ShellServices& shared();

    // Calls a service when it is set.
    template <typename Service, typename... Args> static void call(const Service& service, Args&&... args) {
        if (service) service(std::forward<Args>(args)...);
    }
    std::vector<PrivacyPermission> missing() const {
        return missingPermissions ? missingPermissions() : std::vector<PrivacyPermission>{};
    }
};

} // namespace ov
