#pragma once

#include "platform/NotificationCenter.h"
#include "platform/ui/StatusItem.h"

#include <QIcon>
#include <QObject>

#include <string>

namespace ov {

// What a click on the status item does, decided from the state of the application.
struct StatusItemClick {
    struct State {
        bool loggedIn = false;
        bool finishedOnboarding = false;
        bool permissionsMissing = false;
        bool cameraPreviewRunning = false;
        bool recordingInProgress = false; // recording or paused
        bool micEnabled = true;
        bool fromVideoFlow = false;
    };
    enum class Action {
        showOnboarding,       // a signed-in user has not finished onboarding and a permission is missing
        ignore,               // the camera preview shows without a recording, or a recording without sound
        toggle,               // the main window is toggled
        toggleWithVideoFlows, // the video-flows window is shown, then the main window toggled
    };
    static Action decide(const State& state);
};

// The application's status item: its icon in the tray ("menubar_icon_normal", or
// "menubar_icon_notification" after a push message), its clicks, and "show main window"
// (observed on the main queue), which opens the main window under it when it is hidden.
class StatusBarItemManager final : public QObject {
    Q_OBJECT
public:
    enum class IconState { normal, notification };

    explicit StatusBarItemManager(QObject* parent = nullptr);
    ~StatusBarItemManager() override;

    platform::StatusItem& statusItem() { return statusItem_; }
    void setIconState(IconState state);
    IconState iconState() const { return iconState_; }
    static QIcon icon(IconState state);

    // The status item was clicked.
    void statusButtonClicked();
    // "show main window": opens it (as a click does) unless it is shown already.
    void showMainWindowIfHidden();
    // The click rule: onboarding first, the recording and camera-preview guard, the delayed
    // return to the main window cancelled, the video-flows window, then the main window toggled.
    void handleStatusItemClick();
    // The lower edge of the status item with y up (origin at the bottom left of the primary
    // screen), no higher than the primary screen's top; 0 when the tray does not tell.
    double statusItemFrame() const;

    // The state the click rule reads, gathered from the services.
    static StatusItemClick::State currentState();

private:
    platform::StatusItem statusItem_;
    IconState iconState_ = IconState::normal;
    platform::ObserverToken observer_ = 0;
};

} // namespace ov
