#pragma once

#include "platform/media/CaptureSession.h"
#include "platform/x11/DisplayList.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// One modal alert of the recording road. `runAlert` answers with the response code of the
// button chosen: 1000 for the first, 1001 for the second, 1002 for the third.
struct RecordingAlert {
    enum class Style { warning, critical };

    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
    Style style = Style::warning;
    // Raised to level 2000, above the full-screen overlays.
    bool raised = false;

    static constexpr int firstButton = 1000;
    static constexpr int secondButton = 1001;
    static constexpr int thirdButton = 1002;
};

// The windows the recording manager opens and closes: the countdown, the overlays of a
// recording (markup tool bar, webcam bubble, cropper), the main window and the alerts. The
// recording interface layer fills these at start-up; an unset hook does nothing. Every hook is
// called on the main thread.
struct RecordingUiHooks {
    using Screen = platform::DisplayInfo;
    using Rect = platform::CaptureRect;

    // The main window is ordered out when visible.
    std::function<void()> hideMainWindow;
    // The window manager's screen for the overlays of this recording.
    std::function<void(const std::optional<Screen>&)> setPreferredScreen;

    // Markup tool bar: whether its window is open; opens it (key, front, application
    // activated) for a screen recording; opens its microphone-only form.
    std::function<bool()> isMarkupToolWindowOpen;
    std::function<void(const std::optional<Screen>&)> openMarkupToolWindow;
    std::function<void(const std::optional<Screen>&, bool audioOnly)> showMarkupToolWindow;
    // Places the tool bar for the recording's rectangle (zero when none).
    std::function<void(const Rect&)> positionMarkupToolBar;

    // The webcam bubble: shown on the screen (ordered front without becoming key during a
    // screen recording, key otherwise); moved onto the recorded area (global coordinates),
    // taking its corner position and, when `centred`, its centred preview size; brought front.
    std::function<void(const std::optional<Screen>&, bool screenRecording)> showWebcamWindow;
    std::function<void(const Rect& frame, bool centred)> placeWebcamWindow;
    std::function<void()> bringWebcamWindowFront;

    // The custom-area cropper: opened on a screen (interactive without a preview flag; with a
    // rectangle the screen is dimmed around it); its view switched to the preview form.
    std::function<void(const std::optional<Screen>&, const std::optional<Rect>&, std::optional<bool> preview)>
        showScreenCropperWindow;
    std::function<void(bool)> setCropViewPreview;

    // The countdown window over the whole screen, showing "3" by itself (made key, ordered
    // front); its label; ordering it out.
    std::function<void(const std::optional<Screen>&)> showCountdownWindow;
    std::function<void(const std::string&)> setCountdownLabel;
    std::function<void()> closeCountdownWindow;
    // Runs `then` once the countdown just closed has left the screen as a screen capture reads it
    // (the desktop under it drawn again), so that the capture that begins then does not hold it;
    // unset: at once.
    std::function<void(std::function<void()> then)> afterCountdownLeftTheScreen;

    // Orders out and forgets every overlay of a recording, in this order: webcam bubble,
    // markup tool bar, sketch, mouse emphasis, torch, cropper, countdown.
    std::function<void()> closeOverlayWindows;

    // Activates the application, ignoring other applications.
    std::function<void()> activateApplication;
    // Runs the alert modally and answers with the response code.
    std::function<int(const RecordingAlert&)> runAlert;
    // The templates window, after a recording made for a template card.
    std::function<void()> showVideoFlowsWindow;
};

} // namespace ov
