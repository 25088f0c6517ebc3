#pragma once

#include <functional>
#include <string>

namespace ov::platform {

// The kind of desktop session the application runs in, which decides how the screen is captured:
// an X11 session is read from the X server directly; a Wayland session lets no client read the
// screen, so it is captured through the desktop's screen-sharing portal and PipeWire. The
// application's own windows run through XWayland in both (see ensureX11Windows).
enum class DisplayServer { x11, wayland };

// Decided from the environment: WAYLAND_DISPLAY names a Wayland compositor's socket;
// XDG_SESSION_TYPE=wayland (set by the login manager) says the same when the socket name is the
// default one and was left out. `environment` reads a variable (empty: unset); the default
// reads the process's environment.
DisplayServer detectDisplayServer(const std::function<std::string(const char*)>& environment = {});

// The process's session, from its environment as it stands.
DisplayServer displayServer();

// On a Wayland session, makes Qt open its windows through XWayland (QT_QPA_PLATFORM=xcb) unless
// the user chose a platform: the tray icon, the overlays over the whole screen, the cropper and the
// drawing layer place and stack their windows themselves, which Wayland does not let a client do.
// Call before the QApplication is made.
void ensureX11Windows();

} // namespace ov::platform
