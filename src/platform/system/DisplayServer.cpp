/*
 * Tells Wayland from X11 by environment variables alone, with X11 as the answer when nothing
 * points to Wayland, and uses that to pick Qt's platform.
 */
#include "platform/system/DisplayServer.h"

#include <cstdlib>

namespace ov::platform {

DisplayServer detectDisplayServer(const std::function<std::string(const char*)>& environment) {
    const auto read = [&](const char* name) -> std::string {
        if (environment) {
            return environment(name);
        }
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    if (!read("WAYLAND_DISPLAY").empty() || read("XDG_SESSION_TYPE") == "wayland") {
        return DisplayServer::wayland;
    }
    return DisplayServer::x11;
}

DisplayServer displayServer() { return detectDisplayServer(); }

void ensureX11Windows() {
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    // A QT_QPA_PLATFORM that is set but empty counts as no choice, so it is replaced too.
    if (displayServer() == DisplayServer::wayland && (!chosen || !*chosen)) {
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
}

} // namespace ov::platform
