#pragma once

namespace ov {

// Makes the sign-in screen the main window's content while nobody is signed in (in place of the
// placeholder), the About window the window manager's About, and connects the signed-out screens
// and the settings panel to the browser, the pending browser sign-in and the window manager.
void registerSigninScreens();

} // namespace ov
