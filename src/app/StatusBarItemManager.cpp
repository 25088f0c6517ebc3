/*
 * Turns clicks on the tray icon and requests to show the main window into one window action. Both
 * paths meet in `handleStatusItemClick`, which takes a fresh snapshot of the application, lets the
 * pure function `StatusItemClick::decide` choose, and carries the choice out through the window
 * manager. Before that, the click path drops a click that has just closed the window, and the
 * request path stops if the window is already visible. The window manager borrows the status item
 * from construction until destruction.
 */
#include "app/StatusBarItemManager.h"

#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "capture/CameraPreviewSession.h"
#include "capture/RecordingManager.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/ui/Geometry.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include <algorithm>

namespace ov {

namespace {

using namespace std::chrono_literals;

// A status-item click this soon after a click outside hid the main window is that same click
// (trays that do not say where the item is).
constexpr auto sameClick = 300ms;

} // namespace

// The order of the tests is the priority: onboarding wins over both guards, and the video-flows
// flag counts only when nothing earlier has answered.
StatusItemClick::Action StatusItemClick::decide(const State& state) {
    if (state.loggedIn && !state.finishedOnboarding && state.permissionsMissing) {
        return Action::showOnboarding;
    }
    if (state.cameraPreviewRunning && !state.recordingInProgress) {
        return Action::ignore;
    }
    // With a recording running, no camera preview and the microphone off, the click is ignored;
    // with the microphone on it falls through to a toggle. A recording with the preview running
    // passes both guards whatever the microphone setting.
    if (state.recordingInProgress && !state.cameraPreviewRunning && !state.micEnabled) {
        return Action::ignore;
    }
    return state.fromVideoFlow ? Action::toggleWithVideoFlows : Action::toggle;
}

StatusItemClick::State StatusBarItemManager::currentState() {
    StatusItemClick::State state;
    // The sign-in and onboarding fields are filled first because the permission check below reads
    // them to decide whether it has to run.
    state.loggedIn = UserManager::shared().isLoggedIn();
    state.finishedOnboarding =
        userDefaultsBool(Defaults::didFinishedOnboarding.key, Defaults::didFinishedOnboarding.defaultValue);
    // Asked only where it matters: the check may be slow.
    state.permissionsMissing =
        state.loggedIn && !state.finishedOnboarding && !ShellServices::shared().missing().empty();
    state.cameraPreviewRunning = CameraPreviewSession::shared().isRunning();
    const auto recording = RecordingManager::shared();
    state.recordingInProgress = recording && recording->isRecordingInProgress();
    const auto& preferences = PreferenceManager::shared().recordingPreferences;
    state.micEnabled = preferences.micEnabled;
    state.fromVideoFlow = preferences.isFromVideoFlow;
    return state;
}

QIcon StatusBarItemManager::icon(IconState state) {
    return QIcon(state == IconState::normal ? QStringLiteral(":/images/menubar_icon_normal.svg")
                                            : QStringLiteral(":/images/menubar_icon_notification.svg"));
}

StatusBarItemManager::StatusBarItemManager(QObject* parent) : QObject(parent) {
    statusItem_.setImage(icon(IconState::normal));
    statusItem_.setToolTip(QStringLiteral("Orbel Video"));
    connect(&statusItem_, &platform::StatusItem::clicked, this, &StatusBarItemManager::statusButtonClicked);
    WindowManager::shared().setStatusItem(&statusItem_);
    // The guarded pointer turns null when this object is destroyed, so a notification handled late
    // does nothing. The boolean it carries is not used.
    QPointer<StatusBarItemManager> self(this);
    observer_ = observe(NotificationName::showMainWindow, ObserverQueue::main, [self](const bool&) {
        if (self) self->showMainWindowIfHidden();
    });
    // Shown last, once the image, the click connection and the window manager's pointer are in
    // place.
    statusItem_.show();
}

StatusBarItemManager::~StatusBarItemManager() {
    platform::NotificationCenter::defaultCenter().removeObserver(observer_);
    // Withdrawn only if it is still this object's item, so one set later by another owner stays.
    // This body runs before `statusItem_` is destroyed, so the pointer is dropped while still
    // valid.
    if (WindowManager::shared().statusItem() == &statusItem_) {
        WindowManager::shared().setStatusItem(nullptr);
    }
}

void StatusBarItemManager::setIconState(IconState state) {
    iconState_ = state;
    statusItem_.setImage(icon(state));
}

void StatusBarItemManager::statusButtonClicked() {
    auto& windows = WindowManager::shared();
    // Where the tray does not say where the item is, the outside-click monitor sees this click
    // first and has just hidden the window: the click meant to close it.
    if (const auto hidden = windows.lastOutsideClickHide();
        hidden && !statusItem_.geometry() && std::chrono::steady_clock::now() - *hidden < sameClick) {
        return;
    }
    handleStatusItemClick();
}

void StatusBarItemManager::showMainWindowIfHidden() {
    // The shared path toggles, so without this test a request to show would hide a window already
    // visible.
    if (!WindowManager::shared().isMainWindowVisible()) {
        handleStatusItemClick();
    }
}

void StatusBarItemManager::handleStatusItemClick() {
    auto& windows = WindowManager::shared();
    const auto action = StatusItemClick::decide(currentState());
    if (action == StatusItemClick::Action::showOnboarding) {
        windows.showOnboardingWindow({});
        return;
    }
    if (action == StatusItemClick::Action::ignore) {
        return;
    }
    // The main window opens now, not when the delay after a recording ends.
    if (auto recording = RecordingManager::shared()) {
        recording->invalidateShowHomeViewTimer();
    }
    // Shown before the toggle, so that a main window opened by it is brought to the front
    // afterwards.
    if (action == StatusItemClick::Action::toggleWithVideoFlows) {
        windows.showVideoFlowsWindow();
    }
    windows.toggleMainWindow();
}

double StatusBarItemManager::statusItemFrame() const {
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return 0;
    }
    const auto space = platform::FlippedSpace::forScreen(QRectF(primary->geometry()));
    const double top = space.convert(QRectF(primary->geometry())).bottom(); // y up: the top edge
    const auto frame = statusItem_.geometry();
    // On a primary screen 1080 high at the origin, an icon spanning 0 to 24 from the top becomes
    // 1056 to 1080 with y up, and the result is 1056. An icon on a screen above the primary would
    // exceed 1080 and is capped there.
    const double lowerEdge = frame ? space.convert(QRectF(*frame)).top() : 0.0;
    return std::min(lowerEdge, top);
}

} // namespace ov
