/*
 * Builds the home screen's widgets and connects them to the home screen model, the background
 * timers and app-wide notifications. Tab changes, segment clicks and the end of a recording go to
 * the model, and the change it returns goes to apply, which makes the views asked for and copies
 * the model's visibility to the widgets. Timer ticks and network reports are moved to the main
 * queue and dropped if the screen is gone by then. The settings and permissions panels lie over
 * the screen and are handled outside the model. Children are placed by hand in layoutContent,
 * which runs again on each resize.
 */
#include "library/HomeViewController.h"

#include "recording_ui/RecordingOptionsView.h"
#include "recording_ui/WindowSelectionView.h"
#include "upload/SpeedTest.h"

#include "Tessakit/ViewHelpers.h"
#include "app/NSMainWindow.h"
#include "app/PermissionsView.h"
#include "app/ShellServices.h"
#include "app/signin/SigninScreens.h"
#include "backend/OnBoardingRequestManager.h"
#include "backend/SharableLinkBuilder.h"
#include "capture/RecordingManager.h"
#include "foundation/EventNames.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "foundation/controls/Button.h"
#include "foundation/controls/ImageButton.h"
#include "library/NSSelectionView.h"
#include "library/RecentVideosListView.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewRegistry.h"
#include "platform/ui/WindowStacking.h"
#include "upload/NetworkObserver.h"
#include "upload/VideoUploadManager.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QUrl>
#include <QVBoxLayout>

namespace ov {

namespace {

QColor separatorColor() {
    return platform::namedColorAsset("tertiary_separator_color_light").value_or(QColor(0xF2, 0xF2, 0xF5));
}
QColor secondaryText() { return platform::namedColorAsset("secondary_text_color").value_or(QColor(0x6C, 0x6E, 0x77)); }

// A plain QWidget fills itself with its palette's window colour only when autofill is on, so both
// are set.
void fillWith(QWidget* widget, const QColor& color) {
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    widget->setPalette(palette);
}

// A panel of another area, made by type name; a plain note while that area is not built.
QWidget* registeredOrPlaceholder(const std::string& typeName, const QString& note, QWidget* parent) {
    if (QWidget* view = platform::ViewRegistry::shared().make(typeName)) {
        // The registry makes the view without being given a parent, so it is attached here; from
        // then on the parent deletes it.
        view->setParent(parent);
        return view;
    }
    auto* placeholder = new QLabel(note, parent);
    // Gives names such as RecordingOptionsViewPlaceholder, which tell the note apart from the real
    // panel.
    placeholder->setObjectName(QString::fromStdString(typeName) + QStringLiteral("Placeholder"));
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setWordWrap(true);
    QFont font = placeholder->font();
    font.setPixelSize(13);
    placeholder->setFont(font);
    QPalette palette = placeholder->palette();
    palette.setColor(QPalette::WindowText, secondaryText());
    placeholder->setPalette(palette);
    return placeholder;
}

Button* makeSegmentButton(QWidget* parent, const QString& title) {
    auto* button = platform::makeView<Button>(parent);
    button->setIsUpperCased(false);
    button->setText(title);
    button->setCornerRadius(6);
    QFont font;
    font.setPixelSize(14);
    button->setTitleFont(font);
    button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    return button;
}

ImageButton* makeTopBarButton(QWidget* parent, const char* image, const char* name) {
    auto* button = platform::makeView<ImageButton>(parent);
    button->setObjectName(QLatin1String(name));
    button->buttonType = ImageButton::ButtonType::imageOnly;
    button->setImage(platform::namedImage(image));
    button->setBackgroundColor(Qt::transparent);
    button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    return button;
}

} // namespace

// Fills the hooks from the app's shared services; a caller can hand in another environment to run
// the screen on other hooks. The network source and the list actions are not assigned here: the
// constructor and apply choose standard ones when they are empty.
HomeViewController::Environment HomeViewController::Environment::standard() {
    Environment environment;
    environment.timers = dispatchTimerFactory();
    environment.signOut.isUploading = [] {
        // The manager is held in a local while it is asked, and having no manager counts as no
        // upload.
        auto manager = VideoUploadManager::shared();
        return manager && manager->isUploading();
    };
    environment.signOut.ask = [] {
        platform::Alert alert;
        alert.style = platform::Alert::Style::critical;
        alert.messageText = QString::fromStdString(SignOutWhileUploading::messageText());
        alert.informativeText = QString::fromStdString(SignOutWhileUploading::informativeText(
            OVFileManager::shared().moviesDirectoryPath().string(), ProductURLBuilder::webAppHostName()));
        // The order of the buttons matters: answerForResponse reads the second as Cancel Upload
        // and the third as Open Folder.
        alert.addButton(QString::fromLatin1(SignOutWhileUploading::waitTitle));
        alert.addButton(QString::fromLatin1(SignOutWhileUploading::cancelUploadTitle));
        alert.addButton(QString::fromLatin1(SignOutWhileUploading::openFolderTitle));
        // Escape and closing the alert wait; they never cancel an upload.
        alert.escapeButtonIndex = 0;
        return SignOutWhileUploading::answerForResponse(alert.runModal());
    };
    environment.signOut.cancelUpload = [] {
        if (auto manager = VideoUploadManager::shared()) {
            // The flag goes first, so it is already set while cancelUpload runs.
            manager->setIsCancelled(true); // the recording's folder is kept
            manager->cancelUpload(false);
        }
    };
    environment.signOut.openFolder = [] {
        const auto folder = OVFileManager::shared().moviesDirectoryPath() / OVFileManager::productFolderName;
        // openURL takes a URL as text, so the folder's path is turned into a file URL first.
        platform::Desktop::openURL(
            QUrl::fromLocalFile(QString::fromStdString(folder.string())).toString().toStdString());
    };
    environment.signOut.post = [](const std::string& name) {
        platform::NotificationCenter::defaultCenter().post(name);
    };
    environment.missingPermissions = [] { return ShellServices::shared().missing(); };
    environment.setShortcutEnabled = [](const std::string& name, bool enabled) {
        ShellServices::call(ShellServices::shared().setShortcutEnabled, name, enabled);
    };
    environment.disableShortcuts = [] { ShellServices::call(ShellServices::shared().disableShortcuts); };
    environment.waitingRecordings = WaitingRecordingsView::Environment::standard();
    return environment;
}

HomeViewController::HomeViewController(QWidget* parent) : HomeViewController(Environment::standard(), parent) {}

HomeViewController::HomeViewController(Environment environment, QWidget* parent)
    : QWidget(parent), environment_(std::move(environment)) {
    setObjectName(QStringLiteral("HomeViewController"));
    // The widgets have to exist before anything below is connected: a network state that is
    // already known is applied within this constructor and looks for the options panel.
    build();
    // The chooser opens in the newest home screen.
    WindowSelectionHost::setCurrent(this);

    QPointer<HomeViewController> guard(this);
    // Takes work from any thread to the main queue. The guard is checked inside the queued block,
    // on the thread where the widget lives, so the screen cannot be destroyed between the check
    // and the call; work still queued after its destruction is dropped.
    auto onMain = [guard](std::function<void(HomeViewController&)> work) {
        platform::MainQueue::async([guard, work = std::move(work)] {
            if (guard) work(*guard);
        });
    };
    onBoardingRequestManager_ = std::make_unique<OnBoardingRequestManager>();
    HomeBackgroundWork::Hooks hooks;
    // The metadata timer ticks off the main thread; the request is made on it.
    hooks.fetchUserMetadata = [onMain] {
        onMain([](HomeViewController& home) { home.onBoardingRequestManager_->fetchUserMetadata({}); });
    };
    // Called straight from start() and loginSucceeded(), not from a timer tick, so it skips onMain
    // and runs on the caller's thread.
    hooks.fetchUserInfo = [this] { onBoardingRequestManager_->fetchUserInfo(); };
    // The speed test starts on the main thread; its figures reach the options panel's speed line.
    hooks.startSpeedTest = [onMain] {
        onMain([](HomeViewController& home) {
            // The test is made on the first tick that gets here and then reused, so its observers
            // are set once.
            if (!home.speedTest_) {
                SpeedTest::Environment environment;
                // The tick has already checked for a recording, but one can begin later, so the
                // test is given a check of its own.
                environment.isRecordingInProgress = [] {
                    auto manager = RecordingManager::shared();
                    return manager && manager->isRecordingInProgress();
                };
                home.speedTest_ = SpeedTest::make(std::move(environment));
                QPointer<HomeViewController> weakHome(&home);
                // One function serves both directions, so the speed line shows whichever figure
                // arrived last, download or upload. It passes the figure to the main queue before
                // touching the panel.
                auto show = [weakHome](double megabitsPerSecond) {
                    platform::MainQueue::async([weakHome, megabitsPerSecond] {
                        if (weakHome) weakHome->speedMeasured(megabitsPerSecond);
                    });
                };
                home.speedTest_->downloadSpeedObserver = show;
                home.speedTest_->uploadSpeedObserver = show;
            }
            home.speedTest_->start(true);
        });
    };
    hooks.isRecordingInProgress = [] {
        auto manager = RecordingManager::shared();
        return manager && manager->isRecordingInProgress();
    };
    // Has to be made before the observers are added and the network state is applied, because
    // their handlers call it. An environment without a timer factory gets the dispatch timers.
    backgroundWork_ = std::make_unique<HomeBackgroundWork>(
        std::move(hooks), environment_.timers ? environment_.timers : dispatchTimerFactory());

    auto& center = platform::NotificationCenter::defaultCenter();
    observers_.push_back(center.addObserver(NotificationName::recordingDidEnd, platform::ObserverQueue::main, [guard] {
        if (guard) guard->recordingDidEnd();
    }));
    observers_.push_back(center.addObserver(NotificationName::loginSuccess, platform::ObserverQueue::posting, [guard] {
        if (guard) guard->backgroundWork_->loginSucceeded();
    }));
    observers_.push_back(
        center.addObserver(NotificationName::checkIfLogoutAllowed, platform::ObserverQueue::main, [guard] {
            if (guard) guard->checkIfLogoutAllowed();
        }));
    if (environment_.startBackgroundWork) backgroundWork_->start();
    // A network source in the environment is used even when background work is off. The shared
    // monitor is used only when it is on; with neither, network_ is null and no state is reported
    // to this screen.
    network_ = environment_.network
                   ? environment_.network
                   : (environment_.startBackgroundWork ? &NetworkObserver::shared().pathMonitor() : nullptr);
    if (network_) {
        // The token stands for this screen at the monitor: it expires together with
        // networkObserverToken_, and the destructor passes the same pointer to remove the
        // observer. A report that arrives after it has expired is dropped before it is queued.
        std::weak_ptr<int> token = networkObserverToken_;
        network_->addObserver(token, [token, onMain](bool available, NetworkStatus) {
            if (token.expired()) return;
            onMain([available](HomeViewController& home) { home.networkChanged(available); });
        });
        // A state reported before this screen listened: shown now (a report after it follows).
        if (network_->hasReported()) networkChanged(network_->isNetworkAvailable());
    }
}

void HomeViewController::speedMeasured(double megabitsPerSecond) {
    // Offline the line says so, whatever a test still measures.
    if (networkAvailable_ == false) return;
    // The search finds nothing when the placeholder note stands in for the panel, and the figure
    // is then dropped.
    if (auto* panel = recordingOptionsView_->findChild<RecordingOptionsView*>()) {
        panel->updateInternetSpeed(RecordingOptionsModel::rankOfMeasuredSpeed(megabitsPerSecond));
    }
}

HomeViewController::~HomeViewController() {
    // Cleared only while it still points here: a newer home screen may have made itself the host,
    // and that one must stay.
    if (WindowSelectionHost::current() == this) WindowSelectionHost::setCurrent(nullptr);
    for (auto token : observers_) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // network_ is a plain pointer used during destruction, so the monitor has to outlive this
    // screen.
    if (network_) network_->removeObserver(networkObserverToken_.get());
}

void HomeViewController::networkChanged(bool available) {
    networkAvailable_ = available;
    // Online, nothing is said about the speed until a test has measured it.
    if (auto* panel = recordingOptionsView_->findChild<RecordingOptionsView*>()) {
        panel->updateInternetSpeed(available ? InternetSpeed::unmeasured : InternetSpeed::none);
    }
    // With background work off only the speed line changes, and the speed test timer is left
    // alone.
    if (environment_.startBackgroundWork) backgroundWork_->networkChanged(available);
}

// Makes the widgets once and ends with a first layout. Each one has a parent that deletes it, so
// the destructor leaves them alone.
void HomeViewController::build() {
    fillWith(this, Qt::white);

    topBar_ = new QWidget(this);
    topBar_->setObjectName(QStringLiteral("topBar"));
    fillWith(topBar_, separatorColor());
    selectionView_ = new NSSelectionView(topBar_);
    QPointer<HomeViewController> guard(this);
    selectionView_->selectionChanged = [guard](int index) {
        if (guard) guard->selectionChanged(index);
    };
    menuButton_ = makeTopBarButton(topBar_, "more_options", "menuButton");
    // The method is named in a string, so renaming it means changing the string as well; the
    // compiler does not notice a mismatch. The same holds for the other addTarget calls.
    menuButton_->addTarget("moreOptionsButtonClicked", this);
    bellButton_ = makeTopBarButton(topBar_, "bell", "bellButton");
    bellButton_->addTarget("notificationsIconClicked", this);
    topBarSeperator_ = new QWidget(this);
    fillWith(topBarSeperator_, QColor(0xE4, 0xE4, 0xE9));

    containerView_ = new QWidget(this);
    containerView_->setObjectName(QStringLiteral("containerView"));
    auto* stack = platform::makeView<platform::View>(containerView_);
    stack->ensureLayer().backgroundColor = separatorColor();
    stack->ensureLayer().cornerRadius = 8;
    segmentButtonStack_ = stack;
    recordButton_ = makeSegmentButton(segmentButtonStack_, QStringLiteral("Record"));
    recordButton_->addTarget("recordButtonClicked", this);
    videoFlowsButton_ = makeSegmentButton(segmentButtonStack_, QStringLiteral("Video Flows"));
    videoFlowsButton_->addTarget("videoFlowsButtonClicked", this);
    styleSegments();

    innerContainerView_ = new QWidget(containerView_);
    innerContainerView_->setObjectName(QStringLiteral("innerContainerView"));
    auto* innerLayout = new QVBoxLayout(innerContainerView_);
    innerLayout->setContentsMargins(0, 0, 0, 0);
    // Recordings of another account, above the panels; hidden while there is none.
    waitingRecordingsView_ = new WaitingRecordingsView(environment_.waitingRecordings, innerContainerView_);
    innerLayout->addWidget(waitingRecordingsView_);
    videoFlowsView_ = registeredOrPlaceholder("VideoTemplatesListController",
                                              QStringLiteral("Video flows are not available in this build yet."),
                                              innerContainerView_);
    innerLayout->addWidget(videoFlowsView_);
    // Matches the model's starting layout, in which the options panel shows and the flow list does
    // not; apply is not called while building.
    videoFlowsView_->hide();
    recordingOptionsView_ = registeredOrPlaceholder(
        "RecordingOptionsView", QStringLiteral("Recording from here is not available in this build yet."),
        innerContainerView_);
    innerLayout->addWidget(recordingOptionsView_);
    // The home screen is the panel's delegate (its chooser opens here); what the panel's own
    // screen does to start a recording stays its own.
    if (auto* panel = recordingOptionsView_->findChild<RecordingOptionsView*>()) {
        // The earlier delegate has to be read before it is replaced, because showWindowSelection
        // and showDisplaySelection pass their calls on to it. Without one those calls do nothing.
        panelDelegate_ = panel->delegate;
        panel->delegate = this;
    }
    layoutContent();
}

// Paints the two buttons as a pair from the model's selection, so both must exist. The chosen one
// is white with black text, the other transparent with secondary text.
void HomeViewController::styleSegments() {
    const bool flows = model_.isVideoFlowsSelected();
    recordButton_->setBackgroundColor(flows ? Qt::transparent : Qt::white);
    recordButton_->setTextColor(flows ? secondaryText() : Qt::black);
    videoFlowsButton_->setBackgroundColor(flows ? Qt::white : Qt::transparent);
    videoFlowsButton_->setTextColor(flows ? Qt::black : secondaryText());
}

void HomeViewController::layoutContent() {
    const int w = width();
    const int h = height();
    topBar_->setGeometry(0, 0, w, topBarHeight);
    selectionView_->setGeometry(0, topBarHeight - 44, selectionView_->sizeHint().width(), 44);
    // Counted from the right edge: a margin of 16, the menu button's 28, a gap of 8 and the bell's
    // own 28. At width 400 the menu button starts at 356 and the bell at 320.
    bellButton_->setGeometry(w - 16 - 28 - 8 - 28, 11, 28, 28);
    menuButton_->setGeometry(w - 16 - 28, 11, 28, 28);
    topBarSeperator_->setGeometry(0, topBarHeight, w, 1);
    // The extra 1 is the separator line, and the lower limit keeps the height from going negative
    // in a very small window.
    containerView_->setGeometry(0, topBarHeight + 1, w, std::max(0, h - topBarHeight - 1));
    // In a narrow window the stack shrinks to leave 10 on either side, and its width does not go
    // below zero.
    const int stackWidth = std::min(segmentStackWidth, std::max(0, w - 20));
    segmentButtonStack_->setGeometry((w - stackWidth) / 2, 10, stackWidth, segmentStackHeight);
    // The 10 is the inset of 5 at both ends and the 6 is the gap between the buttons. A stack 300
    // wide gives (300 - 16) / 2 = 142 for each, placed at x 5 and x 153.
    const int buttonWidth = (stackWidth - 10 - 6) / 2;
    recordButton_->setGeometry(5, 4, buttonWidth, 37);
    videoFlowsButton_->setGeometry(5 + buttonWidth + 6, 4, buttonWidth, 37);
    // Starts below the segment stack, with 10 above the stack and 10 beneath it.
    innerContainerView_->setGeometry(0, 10 + segmentStackHeight + 10, w,
                                     std::max(0, containerView_->height() - (10 + segmentStackHeight + 10)));
    // The views made on demand are placed here only once they exist; the code that makes them
    // gives them their first geometry. The settings panel follows a resize without sliding.
    if (recentVideosListView_) recentVideosListView_->setGeometry(containerView_->rect());
    if (settingsView_) placeSettingsView(false);
    if (deniedPermissionsView_) deniedPermissionsView_->setGeometry(rect());
}

void HomeViewController::resizeEvent(QResizeEvent*) { layoutContent(); }

// Makes missing views before it sets visibility, so a view created by this change is shown or
// hidden in the same pass. Visibility is taken from the model's whole layout, not from the change,
// so applying an empty change is enough to bring the widgets up to date.
void HomeViewController::apply(const HomeScreenModel::ContainerChange& change) {
    // The first visit to the recent videos carries both the create and the reload flag. The else
    // keeps a list that was just made from being reloaded as well.
    if (change.createRecentVideos && !recentVideosListView_) {
        recentVideosListView_ = environment_.listActions
                                    ? new RecentVideosListView(*environment_.listActions, containerView_)
                                    : new RecentVideosListView(RecentVideosActions::standard(), containerView_);
        recentVideosListView_->setGeometry(containerView_->rect());
    } else if (change.reloadRecentVideos && recentVideosListView_) {
        recentVideosListView_->reload();
    }
    if (change.createChooser && !windowsSelectionView_) {
        windowsSelectionView_ = platform::makeView<WindowSelectionView>(innerContainerView_);
        // Stays hidden until the layout below says otherwise: the Video Flows button asks for a
        // chooser while chooserVisible is false.
        windowsSelectionView_->hide();
        innerContainerView_->layout()->addWidget(windowsSelectionView_);
    }
    const auto& layout = model_.layout();
    recordingOptionsView_->setVisible(layout.recordingOptionsVisible);
    videoFlowsView_->setVisible(layout.videoFlowsVisible);
    if (windowsSelectionView_) windowsSelectionView_->setVisible(layout.chooserVisible);
    if (recentVideosListView_) {
        recentVideosListView_->setVisible(layout.recentVideosVisible);
        // The list covers the whole container, segment buttons included, and is their sibling, so
        // it has to be raised above them.
        if (layout.recentVideosVisible) recentVideosListView_->raise();
    }
    styleSegments();
}

void HomeViewController::selectionChanged(int index) { apply(model_.selectTab(index)); }

void HomeViewController::setState(ContainerViewState state) { apply(model_.setState(state)); }

void HomeViewController::recordButtonClicked() {
    EventTracker::track(Events::recordSegmentClicked);
    apply(model_.recordButtonClicked());
}

void HomeViewController::videoFlowsButtonClicked() {
    EventTracker::track(Events::videoFlowsSegmentClicked);
    apply(model_.videoFlowsButtonClicked());
}

void HomeViewController::recordingDidEnd() {
    // The waiting recordings are read again whatever is on show, while the model changes the
    // layout only when the chooser's state was current.
    waitingRecordingsView_->reload();
    apply(model_.recordingDidEnd());
}

void HomeViewController::showWindowSelection() {
    if (panelDelegate_) panelDelegate_->showWindowSelection();
}

void HomeViewController::showDisplaySelection() {
    if (panelDelegate_) panelDelegate_->showDisplaySelection();
}

WindowSelectionView& HomeViewController::windowSelectionView() {
    // Makes the chooser on first use without telling the model, so the model's triggered flag
    // keeps its value and the layout applied is the current one. If the model asks for a chooser
    // later, apply sees that one exists and does not make a second.
    if (!windowsSelectionView_) apply({.createChooser = true});
    return *windowsSelectionView_;
}

void HomeViewController::presentWindowSelection() {
    // The model changes first, so the chooser is already in place when the window comes forward.
    apply(model_.setState(ContainerViewState::windowSelection));
    // The chooser is this window's content now: the window comes forward with the keyboard.
    if (isVisible()) {
        platform::orderFront(window(), true);
    } else {
        // A hidden home screen does not order its own window forward; it asks for the main window
        // by notification.
        post(NotificationName::showMainWindow, true);
    }
}

void HomeViewController::dismissWindowSelection() {
    // Outside the chooser's state a dismissal is ignored, so a late one does not take the user
    // away from the recent videos.
    if (model_.state() == ContainerViewState::windowSelection) apply(model_.chooserDismissed());
}

void HomeViewController::notificationsIconClicked() {
    EventTracker::track(Events::notificationsIconClicked);
    post(NotificationName::notificationsListViewController);
}

// Works as a toggle: the first click makes the panel and opens it, later clicks close and open the
// same one.
void HomeViewController::moreOptionsButtonClicked() {
    EventTracker::track(Events::moreOptionClicked);
    if (!settingsView_) {
        settingsView_ = new SettingsView(true, this);
        QPointer<HomeViewController> guard(this);
        // The panel's close button runs the same toggle, which closes the panel because it is open
        // at that time. The press is therefore tracked as a more-options click too.
        settingsView_->closeButtonTapped = [guard] {
            if (guard) guard->moreOptionsButtonClicked();
        };
        // While settingsOpen_ is still false this puts the new panel beyond the right edge, which
        // gives the animated placement below a point to slide in from.
        placeSettingsView(false);
        settingsView_->show();
    }
    settingsOpen_ = !settingsOpen_;
    // The options panel takes no input while the settings are open; closeSettingsPanel has to
    // enable it again as well.
    recordingOptionsView_->setEnabled(!settingsOpen_);
    post(NotificationName::changeArrowWidth,
         settingsOpen_ ? QColor::fromRgbF(245 / 255.0, 192 / 255.0, 178 / 255.0, 0.15) : QColor(Qt::white));
    placeSettingsView(true);
}

void HomeViewController::placeSettingsView(bool animated) {
    const int panelWidth = qRound(settingsPanelWidth);
    // Open, the panel ends at the right edge; closed, it starts 10 beyond it. In a screen 400
    // wide, a panel of 300 sits at x 100 when open and at x 410 when closed.
    const QRect target(settingsOpen_ ? width() - panelWidth : width() + 10, 0, panelWidth, height());
    NSView::slideView(*settingsView_, target, animated, settingsAnimation_);
}

// Closes the panel at once, without sliding or tracking a click, for when the screen itself
// appears or disappears. Calling it with the panel closed or never made does nothing.
void HomeViewController::closeSettingsPanel() {
    if (!settingsView_ || !settingsOpen_) return;
    settingsOpen_ = false;
    recordingOptionsView_->setEnabled(true);
    placeSettingsView(false);
}

void HomeViewController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What can change while the screen is hidden is read again at each appearance: the waiting
    // recordings, the permissions and, on the recent videos tab, the list.
    waitingRecordingsView_->reload();
    showMissingPermissions();
    apply(model_.willAppear());
    closeSettingsPanel();
}

// While a permission is missing its panel covers the screen and no recording hot key works;
// once all are granted the panel goes and the start/stop key works again.
void HomeViewController::showMissingPermissions() {
    // An environment without this hook counts as having nothing missing.
    const auto missing =
        environment_.missingPermissions ? environment_.missingPermissions() : std::vector<PrivacyPermission>{};
    if (!missing.empty()) {
        isPermissionsViewActive_ = true;
        // The panel is made once and then hidden or shown again, so its rows are updated each time
        // to the permissions missing now.
        if (!deniedPermissionsView_) deniedPermissionsView_ = new PermissionsView(this);
        deniedPermissionsView_->setGeometry(rect());
        deniedPermissionsView_->updatePermissionRows(missing);
        deniedPermissionsView_->show();
        // Raised because the settings panel is also a child of this screen and may lie above it.
        deniedPermissionsView_->raise();
        if (environment_.setShortcutEnabled) environment_.setShortcutEnabled(ShortcutName::startStopRecording, false);
        if (environment_.disableShortcuts) environment_.disableShortcuts();
        return;
    }
    if (deniedPermissionsView_) deniedPermissionsView_->hide();
    if (environment_.setShortcutEnabled) environment_.setShortcutEnabled(ShortcutName::startStopRecording, true);
}

void HomeViewController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    closeSettingsPanel();
}

void HomeViewController::checkIfLogoutAllowed() {
    // The hooks decide everything here. The standard ask hook runs a modal alert, so this call
    // returns only after the user has answered.
    SignOutWhileUploading::handleCheckIfLogoutAllowed(environment_.signOut);
}

// Must run before the main window's home screen is asked for by type name. The screen is made
// without a parent, so whoever requests it has to take ownership.
void registerHomeScreen() {
    platform::ViewRegistry::shared().registerFactory(NSMainWindow::homeViewControllerType,
                                                     [] { return new HomeViewController; });
}

} // namespace ov
