#pragma once

class QWidget;

namespace ov::platform {

// Whether the application stands in the desktop's task bar, as an application with a dock icon
// does: `regular` lets its ordinary windows (titled top-level windows: not tool windows, pop-ups,
// borderless panels or overlays) into the task bar and the pager; `accessory` keeps them out
// (EWMH skip-taskbar and skip-pager). The policy applies at once to the windows on screen and to
// every window shown later. It is not stored: the launch sets it. Main thread.
enum class ActivationPolicy { regular, accessory };

void setActivationPolicy(ActivationPolicy policy);
ActivationPolicy activationPolicy();

// Whether the policy decides this window's task-bar entry (see above).
bool isOrdinaryWindow(const QWidget* window);
// Whether the window's own state (as the window manager keeps it) says it skips the task bar;
// false off X11.
bool skipsTaskbar(const QWidget* window);

} // namespace ov::platform
