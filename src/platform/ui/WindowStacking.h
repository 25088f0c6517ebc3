#pragma once

#include <functional>

class QObject;
class QWidget;

namespace ov::platform {

// How the application's windows stand among the desktop's windows on X11: window levels as the
// desktop toolkit numbers them, windows shown on every workspace, windows that clicks pass
// through, and bringing a window to the front with or without the keyboard.
//
// Levels: 0 is an ordinary window. A window with a level above 0 is kept above ordinary windows
// (the EWMH "above" state), and among such windows a higher level stays above a lower one:
// every time one of them is shown they are raised again in level order (equal levels keep their
// order). The levels in use: the status-item window 103, the About window 104, the overlays
// 102 to 1050, alerts over overlays 2000. The window manager may still raise a clicked or
// activated window above higher levels: whenever its stacking changes, a levelled window found
// under a lower level has the levels raised in order again.
void setWindowLevel(QWidget* window, int level);
int windowLevel(const QWidget* window);
// Raises the visible windows that have a level, lowest level first.
void restackWindowLevels();

// Shows the window on every workspace (EWMH desktop 0xFFFFFFFF): before it is mapped the
// property is set, afterwards the window manager is asked.
void setShownOnAllWorkspaces(QWidget* window);

// Clicks pass through the window to what is under it (an empty input region).
void setIgnoresMouseEvents(QWidget* window, bool ignores);
bool ignoresMouseEvents(const QWidget* window);

// Whether a compositing manager runs (EWMH _NET_WM_CM_S<screen>): without one, see-through
// parts of a window show black, so windows cut themselves to their shape instead. It is
// followed as compositors come and go; `handler` runs on the main thread at each change for as
// long as `context` lives.
bool hasCompositor();
void onCompositorChanged(QObject* context, std::function<void(bool running)> handler);

// Shows the window above the others; with `makeKey` it also takes the keyboard (the window
// manager is asked to activate it), else it is shown without being activated.
void orderFront(QWidget* window, bool makeKey);

} // namespace ov::platform
