/*
 * Decides what the home screen shows, drives its repeating timers and settles a sign-out during an
 * upload, using plain values and callbacks and touching no widget. A transition updates the stored
 * layout and returns flags for work the caller has to do besides, such as making a view. The
 * triggered flags remember that a view was already asked for, so the model requests its creation
 * once. The background work and the sign-out check each act through their own set of hooks, where
 * a missing hook is skipped or given a default.
 */
#include "library/HomeScreenModel.h"

#include "foundation/DispatchTimer.h"
#include "foundation/NotificationNames.h"
#include "platform/ui/Alert.h"

namespace ov {

HomeScreenModel::ContainerChange HomeScreenModel::setState(ContainerViewState state) {
    // The old state is kept because updateContainerView needs it to tell whether the chooser was
    // open when the recent videos tab was chosen.
    const auto previous = state_;
    state_ = state;
    return updateContainerView(previous);
}

HomeScreenModel::ContainerChange HomeScreenModel::updateContainerView(ContainerViewState previous) {
    ContainerChange change;
    switch (state_) {
    case ContainerViewState::recordingOptions:
        // The last segment chosen decides which panel comes back, so returning from the recent
        // videos shows the flow list again if it was selected before.
        layout_.videoFlowsVisible = isVideoFlowsSelected_;
        layout_.recordingOptionsVisible = !isVideoFlowsSelected_;
        if (isWindowSelectionViewTriggered_) {
            isWindowSelectionActive_ = false;
            layout_.chooserVisible = false;
        }
        if (isRecentVideosViewTriggered_) layout_.recentVideosVisible = false;
        break;
    case ContainerViewState::recentVideos:
        if (!isRecentVideosViewTriggered_) {
            isRecentVideosViewTriggered_ = true;
            change.createRecentVideos = true;
        }
        layout_.recentVideosVisible = true;
        layout_.recordingOptionsVisible = false;
        change.reloadRecentVideos = true;
        if (isWindowSelectionViewTriggered_) {
            // Leaving the chooser for this tab keeps it marked active, so windowSelection, then
            // recentVideos, then selectTab(0) ends in windowSelection again. Coming from the
            // options panel, tab 0 leads back to the options.
            isWindowSelectionActive_ = previous == ContainerViewState::windowSelection;
            layout_.chooserVisible = false;
        }
        break;
    case ContainerViewState::windowSelection:
        isWindowSelectionActive_ = true;
        if (!isWindowSelectionViewTriggered_) {
            isWindowSelectionViewTriggered_ = true;
            change.createChooser = true;
        }
        layout_.chooserVisible = true;
        change.configureChooser = true;
        layout_.recordingOptionsVisible = false;
        if (isRecentVideosViewTriggered_) layout_.recentVideosVisible = false;
        break;
    }
    return change;
}

HomeScreenModel::ContainerChange HomeScreenModel::selectTab(int index) {
    if (index == 0) {
        return setState(isWindowSelectionActive_ ? ContainerViewState::windowSelection
                                                 : ContainerViewState::recordingOptions);
    }
    return setState(ContainerViewState::recentVideos);
}

// Writes the layout directly, since state_ stays as it is. Clearing the active mark makes the next
// selectTab(0) open the options panel instead of the chooser.
HomeScreenModel::ContainerChange HomeScreenModel::recordButtonClicked() {
    layout_.recordingOptionsVisible = true;
    layout_.videoFlowsVisible = false;
    if (isWindowSelectionViewTriggered_) {
        isWindowSelectionActive_ = false;
        layout_.chooserVisible = false;
    }
    if (isRecentVideosViewTriggered_) layout_.recentVideosVisible = false;
    isVideoFlowsSelected_ = false;
    return {};
}

HomeScreenModel::ContainerChange HomeScreenModel::videoFlowsButtonClicked() {
    ContainerChange change;
    layout_.videoFlowsVisible = true;
    change.refreshVideoFlows = true;
    layout_.recordingOptionsVisible = false;
    // The chooser is made (hidden) even when it never showed.
    if (!isWindowSelectionViewTriggered_) {
        isWindowSelectionViewTriggered_ = true;
        change.createChooser = true;
    }
    layout_.chooserVisible = false;
    isVideoFlowsSelected_ = true;
    return change;
}

HomeScreenModel::ContainerChange HomeScreenModel::chooserDismissed() {
    return setState(ContainerViewState::recordingOptions);
}

HomeScreenModel::ContainerChange HomeScreenModel::recordingDidEnd() {
    // A recording that ends while the recent videos show gives an empty change, so the user is not
    // pulled off that tab.
    if (state_ != ContainerViewState::windowSelection) return {};
    return setState(ContainerViewState::recordingOptions);
}

HomeScreenModel::ContainerChange HomeScreenModel::willAppear() {
    ContainerChange change;
    change.reloadRecentVideos = state_ == ContainerViewState::recentVideos;
    return change;
}

// --- Timers

namespace {

class DispatchRepeatingTimer final : public RepeatingTimer {
public:
    DispatchRepeatingTimer(double interval, std::function<void()> tick) : timer_(DispatchTimer::create(interval, 0)) {
        timer_->setEventHandler(std::move(tick));
    }
    // The timer is shared and may have other holders, so it is cancelled explicitly; letting go of
    // this pointer alone might not stop it.
    ~DispatchRepeatingTimer() override { timer_->cancel(); }
    void resume() override { timer_->resume(); }
    void restart() override { timer_->restart(); }
    void cancel() override { timer_->cancel(); }

private:
    std::shared_ptr<DispatchTimer> timer_;
};

} // namespace

RepeatingTimerFactory dispatchTimerFactory() {
    return [](double interval, std::function<void()> tick) -> std::unique_ptr<RepeatingTimer> {
        return std::make_unique<DispatchRepeatingTimer>(interval, std::move(tick));
    };
}

// Both timers are only made here. The metadata timer first runs from start() or loginSucceeded(),
// the speed test timer from networkChanged(true). The factory is called at once, so it must not be
// empty.
HomeBackgroundWork::HomeBackgroundWork(Hooks hooks, RepeatingTimerFactory timers)
    : hooks_(std::make_shared<Hooks>(std::move(hooks))) {
    // The ticks may run on another thread; they reach the hooks, never this object.
    std::weak_ptr<Hooks> weak = hooks_;
    metadataTimer_ = timers(metadataInterval, [weak] {
        // The lock keeps the hooks alive for the length of the call; once this object has released
        // them, a late tick does nothing.
        if (auto hooks = weak.lock(); hooks && hooks->fetchUserMetadata) hooks->fetchUserMetadata();
    });
    speedTestTimer_ = timers(speedTestInterval, [weak] {
        auto hooks = weak.lock();
        if (!hooks || !hooks->startSpeedTest) return;
        // Without this hook no recording is assumed and the test runs. A skipped tick is not made
        // up for: the next chance is the following tick or a restart.
        if (hooks->isRecordingInProgress && hooks->isRecordingInProgress()) return;
        hooks->startSpeedTest();
    });
}

void HomeBackgroundWork::start() {
    metadataTimer_->resume();
    if (hooks_->fetchUserInfo) hooks_->fetchUserInfo();
}

void HomeBackgroundWork::loginSucceeded() {
    metadataTimer_->restart();
    if (hooks_->fetchUserInfo) hooks_->fetchUserInfo();
}

void HomeBackgroundWork::networkChanged(bool available) {
    // A report of false leaves the timer as it is.
    if (available) speedTestTimer_->restart();
}

// --- Sign-out while uploading

namespace SignOutWhileUploading {

std::string messageText() { return "We are still uploading and processing your video"; }

std::string informativeText(const std::string& moviesFolder, const std::string& webAppHost) {
    return "Please wait till it completes or cancel uploading. \n\nIf you are still facing issues in uploading the "
           "video, you can find the recording at " +
           moviesFolder +
           "/Orbel Video/Orbel Video - <Timestamp_Of_The_Recording>.mp4. \nYou can upload the video through our web "
           "application - " +
           webAppHost;
}

// The codes follow the order in which the alert's buttons are added. The first button and any
// unknown code both mean wait, so an unexpected response does not cancel an upload.
Answer answerForResponse(int response) {
    switch (response) {
    case platform::Alert::secondButtonReturn:
        return Answer::cancelUpload;
    case platform::Alert::thirdButtonReturn:
        return Answer::openFolder;
    default:
        return Answer::wait;
    }
}

void handleCheckIfLogoutAllowed(const Hooks& hooks) {
    // A missing isUploading hook counts as no upload, and below a missing ask hook counts as wait.
    if (!hooks.isUploading || !hooks.isUploading()) {
        if (hooks.post) hooks.post(NotificationName::logOut.text());
        return;
    }
    const Answer answer = hooks.ask ? hooks.ask() : Answer::wait;
    if (answer == Answer::wait) return;
    // Both remaining answers cancel the upload; openFolder then opens the folder as well. The
    // cancel is called before the notification is posted, so observers hear of it afterwards.
    if (hooks.cancelUpload) hooks.cancelUpload();
    if (hooks.post) hooks.post(NotificationName::uploadCancelled.text());
    if (answer == Answer::openFolder && hooks.openFolder) hooks.openFolder();
}

} // namespace SignOutWhileUploading

} // namespace ov
