#pragma once

namespace ov {

class WindowManager;
struct RecordingUiHooks;

// Registers the window manager's factories of the markup overlays of a recording: the drawing
// layer (`WindowRole::sketch`), and, as they exist, the tool bar, the torch and the click
// emphasis. Each is made for the screen the window manager passes.
void registerMarkupWindows(WindowManager& windows);
// The recording manager's hook that places the tool bar over a recorded area.
void fillMarkupHooks(RecordingUiHooks& hooks);

} // namespace ov
