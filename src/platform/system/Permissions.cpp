#include "platform/system/Permissions.h"

#include "platform/media/CaptureDevice.h"
#include "platform/media/ScreenCastPortal.h"
#include "platform/system/DisplayServer.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace ov::platform::Permissions {

namespace {

// Whether the folder holds a device node whose name starts with `prefix` (and ends with
// `suffix`, when given).
bool hasDeviceNode(const char* folder, const std::string& prefix, char suffix = 0) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(prefix) && (suffix == 0 || name.back() == suffix)) return true;
    }
    return false;
}

// The X display of the application's windows (XWayland's on a Wayland session), or none with
// `failure` saying why.
Display* openX11Session(Check& failure) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        failure = {false, displayServer() == DisplayServer::wayland
                              ? "Orbel Video shows its windows through XWayland, which this Wayland session does "
                                "not offer. Install XWayland (or choose an X11 session at the login screen)."
                              : "Screen recording needs an X11 session. Log out and choose an X11 (Xorg) session "
                                "at the login screen."};
    }
    return display;
}

} // namespace

Check screenCapture() {
    Check failure;
    Display* display = openX11Session(failure);
    if (!display) {
        return failure;
    }
    XCloseDisplay(display);
    // On Wayland no client reads the screen: the desktop's screen sharing has to be there.
    if (displayServer() == DisplayServer::wayland) {
        const auto offer = ScreenCastPortal::offer();
        if (!offer || (offer->sourceTypes & 1u) == 0) {
            return {false,
                    "This Wayland desktop offers no screen sharing. Install xdg-desktop-portal with the portal of "
                    "your desktop (xdg-desktop-portal-gnome, -kde or -wlr), log in again, then come back."};
        }
    }
    return {true, {}};
}

Check camera() {
    if (CaptureDevice::defaultDevice(MediaType::video)) {
        return {true, {}};
    }
    // No camera at all is nothing to grant (recordings go on without one); a camera that is
    // there and does not open is.
    if (!hasDeviceNode("/dev", "video")) {
        return {true, {}};
    }
    return {false,
            "A camera is connected but cannot be opened. Make sure your user may use it (the \"video\" "
            "group) and that no other application holds it, then come back."};
}

Check microphone() {
    if (CaptureDevice::defaultDevice(MediaType::audio)) {
        return {true, {}};
    }
    // Capture nodes of the sound cards that neither the sound server nor ALSA opens for us.
    if (!hasDeviceNode("/dev/snd", "pcmC", 'c')) {
        return {true, {}};
    }
    return {false,
            "A microphone is connected but cannot be opened. Make sure your user may use the sound devices "
            "(the \"audio\" group) or that the sound server runs, then come back."};
}

Check globalInput() {
    Check failure;
    Display* display = openX11Session(failure);
    if (!display) {
        return failure;
    }
    int opcode = 0;
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 1;
    const bool present = XQueryExtension(display, "XInputExtension", &opcode, &event, &error) &&
                         XIQueryVersion(display, &major, &minor) == Success && (major > 2 || minor >= 1);
    XCloseDisplay(display);
    if (!present) {
        return {false, "The X server does not offer XInput 2.1, which mouse emphasis and the window chooser need."};
    }
    return {true, {}};
}

} // namespace ov::platform::Permissions
