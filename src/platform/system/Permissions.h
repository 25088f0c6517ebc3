#pragma once

#include <string>

namespace ov::platform {

// What the desktop lets the application do, as Linux answers it: there are no permission
// prompts; a device is usable when it opens. Each check answers afresh.
namespace Permissions {

struct Check {
    bool granted = false;
    // When not granted, what the user can do about it (one or two sentences).
    std::string advice;
};

// The screen can be captured: the X display of the windows opens (XWayland's on a Wayland
// session), and on a Wayland session the desktop's screen-sharing portal offers monitors.
Check screenCapture();
// Nothing keeps the application from the camera: a camera (a V4L2 video-capture node) opens,
// or there is none at all (nothing to grant). Not granted: a camera node that does not open.
Check camera();
// The same for the microphone: a sound-server source that is not a monitor of an output (or
// ALSA's) opens, or the machine has no capture device.
Check microphone();
// Global mouse and key events can be seen (the X server's XInput 2.1), which the mouse
// emphasis, the window chooser and the drawing keys rest on.
Check globalInput();

} // namespace Permissions

} // namespace ov::platform
