#pragma once

#include "foundation/OVError.h"
#include "foundation/RecordingPhase.h"
#include "platform/NotificationCenter.h"
#include "platform/media/MediaError.h"

#include <functional>
#include <memory>
#include <string>

class QColor;

namespace ov {
struct AWSVideoProcessingStatus; // backend/AWSVideoProcessingStatus.h
}

// The app-wide notification names. The text is the identity: posters and observers compare it
// exactly, so each is spelled as the rest of the system expects, spaces and capitals included.
// Each name carries the type of its object (the value itself, never the sender): `Name<>` for
// none, `Name<platform::UserInfo>` for the two that use the text dictionary.
namespace ov::NotificationName {

template <typename T = void> using Name = platform::TypedName<T>;

// Main-window content and account
inline const Name<> homeViewController{"HomeViewController"};
inline const Name<> notificationsListViewController{"NotificationsListViewController"};
inline const Name<> signinViewController{"SigninViewController"};
inline const Name<> advancedSettingsView{"AdvancedSettingsView"};
inline const Name<> loginSuccess{"Login Success"};
inline const Name<> checkIfLogoutAllowed{"Check if logout allowed"};
inline const Name<> logOut{"Log out"};
inline const Name<std::string> authenticationTokenError{"kAuthenticationTokenError"}; // the failure's message
inline const Name<platform::UserInfo> signinCredentials{"Signin Credentials"};        // userInfo: query items
inline const Name<bool> showMainWindow{"show main window"};                           // always true
inline const Name<QColor> changeArrowWidth{"ChangeArrowWidth"};                       // the arrow's new colour
inline const Name<platform::UserInfo> fcmToken{"FCMToken"};                           // userInfo "token"

// Recording control
inline const Name<bool> startStopRecording{"Start / Stop Recording"};    // true stops, false starts
inline const Name<> pauseOrResumeRecording{"Pause or Resume Recording"}; // a posted Bool is not read
inline const Name<> cancelRecording{"Cancel Recording"};
inline const Name<> showWindowSelectionView{"Show WindowSelection View"};
inline const Name<> showMultiDisplayScreen{"Show Multi Display Screen"};
inline const Name<> showWebcamPreview{"Show webcam preview"};
inline const Name<> startMicInput{"Start Mic Input"};
inline const Name<> stopMicInput{"Stop Mic Input"};

// Recording and upload events
inline const Name<> recordingDidBegin{"Recording did begin"};
inline const Name<> recordingDidEnd{"Recording did end"};
// The error that stopped the recording; user info "recording": the number of the recording it
// belongs to (none: the current one).
inline const Name<platform::MediaError> recordingError{"Recording Error"};
// Posted on the main thread, once per move of the recording manager.
inline const Name<RecordingPhaseChange> recordingPhaseChanged{"Recording Phase Changed"};
inline const Name<double> timerUpdate{"Timer Update"};       // recorded seconds
inline const Name<double> uploadProgress{"Upload Progress"}; // 0...1
inline const Name<OVError> uploadError{"Upload Error"};
inline const Name<AWSVideoProcessingStatus> processingVideoStatus{"Processing Video Status"};
inline const Name<> renderingVideoStatus{"Rendering Video Status"}; // never posted
inline const Name<> uploadCancelled{"Upload Cancelled"};
inline const Name<> retryCurrentUpload{"Retry Current Upload"};

// Markup tools
inline const Name<> mouseEmphasisWindow{"Mouse emphasis Window"};
inline const Name<> torchWindow{"Torch window"};
inline const Name<> sketchWindow{"Sketch Window"};
inline const Name<> eraser{"Eraser"};
inline const Name<> resetDraw{"resetDraw"};
inline const Name<> hideMarkupTool{"Hide markup tool"};
inline const Name<> increaseBrushSize{"Increase Brush Size"};
inline const Name<> decreaseBrushSize{"Decrease Brush Size"};
inline const Name<> changeColorLeft{"Change Color left"};
inline const Name<> changeColorRight{"Change Color Right"};

// Other
inline const Name<> viewDismissedInCustomPresentation{"kViewDismissedInCustomPresentation"}; // never posted

} // namespace ov::NotificationName

namespace ov {

using platform::Notification;
using platform::ObserverQueue;

// The observe routine: registers a block observer of a name on the default centre for the life
// of the process (the token is returned for tests and for owners that remove it). The handler
// takes the name's object: `(const T&)`, or `()` for a name without one.
template <typename T> platform::ObserverToken observe(const platform::TypedName<T>& name, ObserverQueue queue,
                                                      typename platform::TypedHandler<T>::type handler,
                                                      const void* senderFilter = nullptr) {
    return platform::NotificationCenter::defaultCenter().addObserver(name, queue, std::move(handler), senderFilter);
}

// What an observer that acts on its owner is given: the owner, then the name's object.
template <typename Owner, typename T> struct OwnerHandler { using type = std::function<void(Owner&, const T&)>; };
template <typename Owner> struct OwnerHandler<Owner, void> { using type = std::function<void(Owner&)>; };
template <typename Owner, typename T> struct OwnerHandlerWithInfo {
    using type = std::function<void(Owner&, const T&, const platform::UserInfo&)>;
};
template <typename Owner> struct OwnerHandlerWithInfo<Owner, void> {};

// The same for a handler that acts on its owner: the owner is held weakly and the handler
// does nothing once the owner is gone.
template <typename Owner, typename T>
platform::ObserverToken observe(const platform::TypedName<T>& name, ObserverQueue queue,
                                const std::shared_ptr<Owner>& owner, typename OwnerHandler<Owner, T>::type handler) {
    std::weak_ptr<Owner> weak = owner;
    if constexpr (std::is_void_v<T>) {
        return observe(name, queue, [weak, handler = std::move(handler)] {
            if (auto strong = weak.lock()) handler(*strong);
        });
    } else {
        return observe(name, queue, [weak, handler = std::move(handler)](const T& payload) {
            if (auto strong = weak.lock()) handler(*strong, payload);
        });
    }
}

// The same for a name whose object comes with a text dictionary: the handler is given both.
template <typename Owner, typename T>
platform::ObserverToken observe(const platform::TypedName<T>& name, ObserverQueue queue,
                                const std::shared_ptr<Owner>& owner,
                                typename OwnerHandlerWithInfo<Owner, T>::type handler) {
    std::weak_ptr<Owner> weak = owner;
    return platform::NotificationCenter::defaultCenter().addObserver(
        name, queue,
        typename platform::TypedHandlerWithInfo<T>::type(
            [weak, handler = std::move(handler)](const T& payload, const platform::UserInfo& info) {
                if (auto strong = weak.lock()) handler(*strong, payload, info);
            }));
}

// Posts on the default centre, with the name's object (none for a `Name<>`).
template <typename T, platform::PayloadFor<T> U> void post(const platform::TypedName<T>& name, U&& payload) {
    platform::NotificationCenter::defaultCenter().post(name, std::forward<U>(payload));
}
// The name's object with a text dictionary beside it.
template <typename T, platform::PayloadFor<T> U>
void post(const platform::TypedName<T>& name, U&& payload, platform::UserInfo userInfo) {
    platform::NotificationCenter::defaultCenter().post(name, std::forward<U>(payload), std::move(userInfo));
}
inline void post(const platform::TypedName<void>& name) { platform::NotificationCenter::defaultCenter().post(name); }

} // namespace ov
