#pragma once

#include <memory>

namespace ov {

class AppDelegate;
class RecordingManager;

// What the executable puts together at start-up, where every layer is in reach: the screens of
// the main window and the windows of the window manager (registered by name and role), the
// services the shell calls, and the application's recording manager with its windows.
namespace Composition {

// The main window's screens and the window manager's factories.
void registerScreens();
// The shell's services from the layers that provide them.
void connectServices();
// What needs the application delegate (the tray icon of a received push message).
void connectDelegate(AppDelegate& delegate);
// The recording manager on the upload pipeline, with the window manager's windows and the
// shell's hot keys.
std::shared_ptr<RecordingManager> makeRecordingManager();

} // namespace Composition

} // namespace ov
