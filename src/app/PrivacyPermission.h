#pragma once

namespace ov {

// The permissions the application asks the user for, in the order every list of them follows.
// On X11 a device is granted when it opens, so the permission checks of the shell ask
// `ShellServices::missingPermissions`, which answers what is really missing on this system.
enum class PrivacyPermission { camera, microphone, screencapture, accessibility };

} // namespace ov
