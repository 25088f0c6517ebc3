#pragma once

#include "app/PrivacyPermission.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The permissions' vocabulary and their checks on Linux: camera and microphone are granted
// when the device opens (or when there is none: nothing to grant), screen recording when the X display of the windows opens (and on Wayland the desktop shares the screen),
// accessibility when the X server offers the global input events the mouse emphasis and the
// window chooser rest on. There is nothing to ask the system for: "requesting" checks again,
// and the settings "pane" of a permission is a message saying what the user can do.
class PermissionManager final {
public:
    struct Check {
        bool granted = false;
        std::string advice; // what the user can do, when not granted
    };
    using Checker = std::function<Check(PrivacyPermission)>;

    // The checks of this system (platform::Permissions); tests set their own.
    static Checker& checker();
    static Check check(PrivacyPermission permission) { return checker()(permission); }
    static bool isGranted(PrivacyPermission permission) { return check(permission).granted; }

    // Every permission, in order.
    static const std::vector<PrivacyPermission>& allCases();
    // The permissions not granted now, in order; nothing cached.
    static std::vector<PrivacyPermission> missingPermissions();

    // "?Privacy_Camera", "?Privacy_Microphone", "?Privacy_ScreenCapture", "?Privacy_Accessibility".
    static std::string rawValue(PrivacyPermission permission);
    static std::optional<PrivacyPermission> fromRawValue(const std::string& text);
    // "Camera", "Microphone", "Screen Recording", "Accessibilty".
    static std::string displayText(PrivacyPermission permission);

    // Where the user grants a permission: here, a message with the permission's advice.
    // (Set by the shell; unset: nothing.)
    static std::function<void(PrivacyPermission, const std::string& advice)>& settingsPresenter();
    static void openSystemPreferences(PrivacyPermission permission);
};

} // namespace ov
