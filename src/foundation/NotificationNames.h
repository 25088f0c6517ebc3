#pragma once

#include "platform/NotificationCenter.h"

#include <memory>
#include <string>

// The app-wide notification names. The text is the identity: posters and observers compare it
// exactly, so each is spelled as the rest of the system expects, spaces and capitals included.
// Payloads: see the comment on each name; the object is the value itself, never the sender.
namespace ov::NotificationName {

// Main-window content and account
inline const std::string homeViewController = "HomeViewController";                           // none
inline const std::string notificationsListViewController = "NotificationsListViewController"; // none
inline const std::string signinViewController = "SigninViewController";                       // none
inline const std::string advancedSettingsView = "AdvancedSettingsView";                       // none
inline const std::string loginSuccess = "Login Success";                                      // none
inline const std::string checkIfLogoutAllowed = "Check if logout allowed";                    // none
inline const std::string logOut = "Log out";                                                  // none
inline const std::string authenticationTokenError = "kAuthenticationTokenError";              // std::string message
inline const std::string signinCredentials = "Signin Credentials";                            // userInfo: query items
inline const std::string showMainWindow = "show main window";                                 // bool true
inline const std::string changeArrowWidth = "ChangeArrowWidth";                               // QColor
inline const std::string fcmToken = "FCMToken";                                               // userInfo "token"

// Recording control
inline const std::string startStopRecording = "Start / Stop Recording";         // bool: true stops, false starts
inline const std::string pauseOrResumeRecording = "Pause or Resume Recording";  // none (or an unread bool)
inline const std::string cancelRecording = "Cancel Recording";                  // none
inline const std::string showWindowSelectionView = "Show WindowSelection View"; // none
inline const std::string showMultiDisplayScreen = "Show Multi Display Screen";  // none
inline const std::string showWebcamPreview = "Show webcam preview";             // none
inline const std::string startMicInput = "Start Mic Input";                     // none
inline const std::string stopMicInput = "Stop Mic Input";                       // none

// Recording and upload events
inline const std::string recordingDidBegin = "Recording did begin"; // none
inline const std::string recordingDidEnd = "Recording did end";     // none
// the error; user info "recording": the number of the recording it belongs to (none: the current one)
inline const std::string recordingError = "Recording Error";
// RecordingPhaseChange; posted on the main thread, once per move of the recording manager
inline const std::string recordingPhaseChanged = "Recording Phase Changed";
inline const std::string timerUpdate = "Timer Update";                      // double seconds
inline const std::string uploadProgress = "Upload Progress";                // double 0...1
inline const std::string uploadError = "Upload Error";                      // OVError
inline const std::string processingVideoStatus = "Processing Video Status"; // AWSVideoProcessingStatus
inline const std::string renderingVideoStatus = "Rendering Video Status";   // none (never posted)
inline const std::string uploadCancelled = "Upload Cancelled";              // none
inline const std::string retryCurrentUpload = "Retry Current Upload";       // none

// Markup tools
inline const std::string mouseEmphasisWindow = "Mouse emphasis Window";
inline const std::string torchWindow = "Torch window";
inline const std::string sketchWindow = "Sketch Window";
inline const std::string eraser = "Eraser";
inline const std::string resetDraw = "resetDraw";
inline const std::string hideMarkupTool = "Hide markup tool";
inline const std::string increaseBrushSize = "Increase Brush Size";
inline const std::string decreaseBrushSize = "Decrease Brush Size";
inline const std::string changeColorLeft = "Change Color left";
inline const std::string changeColorRight = "Change Color Right";

// Other
inline const std::string viewDismissedInCustomPresentation = "kViewDismissedInCustomPresentation"; // never posted

} // namespace ov::NotificationName

namespace ov {

using platform::Notification;
using platform::ObserverQueue;

// The observe routine: registers a block observer on the default centre for the life of the
// process (the token is returned for tests; callers normally drop it).
platform::ObserverToken observe(const std::string& name, ObserverQueue queue,
                                std::function<void(const Notification&)> handler, const void* senderFilter = nullptr);

// The same for a handler that acts on its owner: the owner is held weakly and the handler
// does nothing once the owner is gone.
template <typename Owner> platform::ObserverToken observe(const std::string& name, ObserverQueue queue,
                                                          const std::shared_ptr<Owner>& owner,
                                                          std::function<void(Owner&, const Notification&)> handler) {
    std::weak_ptr<Owner> weak = owner;
    return observe(name, queue, [weak, handler = std::move(handler)](const Notification& n) {
        if (auto strong = weak.lock()) {
            handler(*strong, n);
        }
    });
}

// Posts on the default centre.
void post(const std::string& name, std::any object = {}, std::map<std::string, std::string> userInfo = {});

} // namespace ov
