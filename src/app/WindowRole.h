#pragma once

#include "app/Sketchable.h"
#include "backend/Video.h"
#include "platform/media/CaptureSession.h"
#include "platform/x11/DisplayList.h"

#include <any>
#include <cstdint>
#include <optional>
#include <string>

namespace ov {

// The floating windows of the application, one slot each in the window manager (the main
// window is the manager's own).
enum class WindowRole {
    about,
    preference,
    onboarding,
    videoFlows,
    preview, // the preview page or the stand-alone mail composer
    webcam,
    markupTool,
    screenCropper,
    countDown,
    mouseEmphasis,
    torch,
    sketch,
};

// "about", "preference", ... (logs and tests).
const char* windowRoleName(WindowRole role);

using DisplayScreen = platform::DisplayInfo;

// What the window of a role is made from: the factory registered for the role receives the
// arguments of the show operation that asked for it, in one of these forms.
struct PreviewWindowArguments {
    std::string videoURL; // the local copy's file address, or the video's web address
    std::int64_t assetID = 0;
    bool fromLibrary = false;
    bool fromVideoFlow = false;
    std::optional<std::int64_t> pageID; // the landing page
};
// The stand-alone mail composer for a video (in the preview's slot): its "Go Back" button is
// hidden and it is a mail view only.
struct MailWindowArguments {
    Video video;
};
struct ScreenCropperWindowArguments {
    std::optional<DisplayScreen> screen;
    std::optional<platform::CaptureRect> selection; // the screen is dimmed around it
    std::optional<bool> preview;                    // none: the interactive cropper
};
struct WebcamWindowArguments {
    std::optional<DisplayScreen> screen;
    bool orderFrontWithoutFocus = false; // during a screen recording
    std::any object;                     // handed on to the bubble's configuration
};
struct MarkupToolWindowArguments {
    std::optional<DisplayScreen> screen;
    bool audioOnly = false; // the microphone-only form
};
// Onboarding: a std::vector<PrivacyPermission>. The overlays (countdown, emphasis, torch,
// sketch): the std::optional<DisplayScreen> to open on. The others: nothing.

} // namespace ov
