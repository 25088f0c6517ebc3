#pragma once

namespace ov {

// Registers the onboarding window with the window manager: made with this system's permission
// checks, turned to the page of the first missing permission it is shown for; its last page
// finishes onboarding ("didFinishedOnboarding", the start/stop hot key, the main window with the
// home screen) and closes it.
void registerOnboardingWindow();

} // namespace ov
