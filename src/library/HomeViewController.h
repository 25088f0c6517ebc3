#pragma once

#include "app/PrivacyPermission.h"
#include "library/HomeScreenModel.h"
#include "library/WaitingRecordingsView.h"
#include "platform/NotificationCenter.h"
#include "recording_ui/RecordingOptionsView.h"
#include "recording_ui/WindowSelectionHost.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QPropertyAnimation;

namespace ov {

class Button;
class ImageButton;
class NSSelectionView;
class OnBoardingRequestManager;
class PathMonitor;
class PermissionsView;
class RecentVideosListView;
class SpeedTest;
class SettingsView;
class WindowSelectionView;
struct RecentVideosActions;

// The home screen: the main window's content while someone is signed in. A top bar (more
// options, the "Create" / "Recent Videos" tabs, the bell), and under it the container: the
// "Record" / "Video Flows" segments over the recording options panel, the video-flow list or
// the window chooser, or the recent videos list over all of it. It also keeps the background
// work of a signed-in session (user metadata, user information, speed tests) and answers
// sign-out requests while an upload runs.
//
// The panels of other areas come from the view registry by type name when registered
// ("RecordingOptionsView", "VideoTemplatesListController"); until then a plain placeholder
// stands in. The window and display chooser lives here too: the home screen is the chooser's
// host (the `windowSelection` state) and the options panel's delegate.
class HomeViewController final : public QWidget, public RecordingOptionsViewDelegate, public WindowSelectionHost {
    Q_OBJECT
public:
    static constexpr int topBarHeight = 50;
    static constexpr int segmentStackWidth = 388;
    static constexpr int segmentStackHeight = 45;
    static constexpr double settingsPanelWidth = 420 * 0.5 + 35.0 / 3;

    struct Environment {
        RepeatingTimerFactory timers;
        // Empty: the real list actions.
        std::shared_ptr<RecentVideosActions> listActions;
        SignOutWhileUploading::Hooks signOut;
        // The permissions not granted now (unset: none missing) and the hot keys the home screen
        // switches off while one is missing (unset: nothing to switch).
        std::function<std::vector<PrivacyPermission>()> missingPermissions;
        std::function<void(const std::string& name, bool enabled)> setShortcutEnabled;
        std::function<void()> disableShortcuts;
        bool startBackgroundWork = true;
        // The network monitor whose reports the connection line shows (null: the application's
        // when the background work starts, else none).
        PathMonitor* network = nullptr;
        // The recordings waiting for another account to sign in (its list unset: none shown).
        WaitingRecordingsView::Environment waitingRecordings;
        static Environment standard();
    };

    explicit HomeViewController(QWidget* parent = nullptr);
    HomeViewController(Environment environment, QWidget* parent);
    ~HomeViewController() override;

    const HomeScreenModel& model() const { return model_; }
    NSSelectionView* selectionView() const { return selectionView_; }
    ImageButton* menuButton() const { return menuButton_; }
    ImageButton* bellButton() const { return bellButton_; }
    Button* recordButton() const { return recordButton_; }
    Button* videoFlowsButton() const { return videoFlowsButton_; }
    QWidget* containerView() const { return containerView_; }
    QWidget* innerContainerView() const { return innerContainerView_; }
    QWidget* recordingOptionsView() const { return recordingOptionsView_; }
    QWidget* videoFlowsView() const { return videoFlowsView_; }
    WindowSelectionView* windowsSelectionView() const { return windowsSelectionView_; }
    RecentVideosListView* recentVideosListView() const { return recentVideosListView_; }
    WaitingRecordingsView* waitingRecordingsView() const { return waitingRecordingsView_; }
    SettingsView* settingsView() const { return settingsView_; }
    // Over the whole screen while a permission is missing (made the first time one is).
    PermissionsView* deniedPermissionsView() const { return deniedPermissionsView_; }
    bool isPermissionsViewActive() const { return isPermissionsViewActive_; }
    bool isSettingsPanelOpen() const { return settingsOpen_; }

    // The tab handler (the selector calls it after its animation).
    void selectionChanged(int index);
    Q_INVOKABLE void recordButtonClicked();
    Q_INVOKABLE void videoFlowsButtonClicked();
    Q_INVOKABLE void moreOptionsButtonClicked();
    Q_INVOKABLE void notificationsIconClicked();
    void setState(ContainerViewState state);

    // The options panel's delegate: its record button (several displays, or the window mode)
    // and the custom-size mode start the recording's choice, whose chooser then opens here.
    void showWindowSelection() override;
    void showDisplaySelection() override;
    // The chooser's host.
    WindowSelectionView& windowSelectionView() override;
    void presentWindowSelection() override;
    void dismissWindowSelection() override;
    void recordingDidEnd();
    void checkIfLogoutAllowed();
    // The network came or went: the options panel's connection line says so at once (a speed
    // measured while offline does not cover it), and the speed test follows.
    void networkChanged(bool available);
    // A speed test measured the connection: the options panel ranks it, unless the network is
    // gone (the line then keeps saying so).
    void speedMeasured(double megabitsPerSecond);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void apply(const HomeScreenModel::ContainerChange& change);
    void layoutContent();
    void placeSettingsView(bool animated);
    void closeSettingsPanel();
    void styleSegments();
    void showMissingPermissions();

    Environment environment_;
    HomeScreenModel model_;
    std::unique_ptr<HomeBackgroundWork> backgroundWork_;
    std::unique_ptr<OnBoardingRequestManager> onBoardingRequestManager_;
    std::shared_ptr<SpeedTest> speedTest_; // made at the first test
    std::shared_ptr<int> networkObserverToken_ = std::make_shared<int>(0);
    PathMonitor* network_ = nullptr;
    std::optional<bool> networkAvailable_;
    std::vector<platform::ObserverToken> observers_;

    QWidget* topBar_ = nullptr;
    QWidget* topBarSeperator_ = nullptr;
    NSSelectionView* selectionView_ = nullptr;
    ImageButton* menuButton_ = nullptr;
    ImageButton* bellButton_ = nullptr;
    QWidget* containerView_ = nullptr;
    QWidget* segmentButtonStack_ = nullptr;
    Button* recordButton_ = nullptr;
    Button* videoFlowsButton_ = nullptr;
    QWidget* innerContainerView_ = nullptr;
    QWidget* recordingOptionsView_ = nullptr;
    QWidget* videoFlowsView_ = nullptr;
    WindowSelectionView* windowsSelectionView_ = nullptr;
    // Whoever hosted the options panel before the home screen became its delegate.
    RecordingOptionsViewDelegate* panelDelegate_ = nullptr;
    RecentVideosListView* recentVideosListView_ = nullptr;
    WaitingRecordingsView* waitingRecordingsView_ = nullptr;
    SettingsView* settingsView_ = nullptr;
    PermissionsView* deniedPermissionsView_ = nullptr;
    bool isPermissionsViewActive_ = false;
    QPointer<QPropertyAnimation> settingsAnimation_;
    bool settingsOpen_ = false;
};

// Registers the home screen as the main window's "HomeViewController".
void registerHomeScreen();

} // namespace ov
