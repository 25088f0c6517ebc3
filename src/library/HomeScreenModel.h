#pragma once

#include <functional>
#include <memory>
#include <string>

namespace ov {

// What the home screen's container shows.
enum class ContainerViewState { recordingOptions = 0, recentVideos = 1, windowSelection = 2 };

// The home screen's logic without a window: which of the options panel, the video-flow list, the
// window chooser and the recent videos list is shown, as tabs, segment buttons, the chooser and
// recordings change it. The widget applies `layout()` after each change and acts on the
// returned `ContainerChange`.
class HomeScreenModel {
public:
    // What the container shows once a change is applied. `chooserVisible` and
    // `recentVideosVisible` are only meaningful once the view exists (its `...Triggered` flag).
    struct Layout {
        bool recordingOptionsVisible = true;
        bool videoFlowsVisible = false;
        bool chooserVisible = false;
        bool recentVideosVisible = false;
        bool operator==(const Layout&) const = default;
    };
    // What the widget does besides applying the layout.
    struct ContainerChange {
        bool createRecentVideos = false; // make the list (first time)
        bool reloadRecentVideos = false;
        bool createChooser = false;    // make the chooser (first time)
        bool configureChooser = false; // configure it for the displays and the stored mode
        bool refreshVideoFlows = false;
        bool operator==(const ContainerChange&) const = default;
    };

    ContainerViewState state() const { return state_; }
    const Layout& layout() const { return layout_; }
    bool isWindowSelectionActive() const { return isWindowSelectionActive_; }
    bool isVideoFlowsSelected() const { return isVideoFlowsSelected_; }
    bool isRecentVideosViewTriggered() const { return isRecentVideosViewTriggered_; }
    bool isWindowSelectionViewTriggered() const { return isWindowSelectionViewTriggered_; }

    // Assigning the state applies it (with the previous state).
    ContainerChange setState(ContainerViewState state);
    // The tab selector: 0 "Create", anything else "Recent Videos".
    ContainerChange selectTab(int index);
    // The segment buttons; they never change the state.
    ContainerChange recordButtonClicked();
    ContainerChange videoFlowsButtonClicked();
    // The chooser's dismiss handler.
    ContainerChange chooserDismissed();
    // "Recording did end": back to the options panel from the chooser.
    ContainerChange recordingDidEnd();
    // Shown again on the recent videos tab: its list reloads.
    ContainerChange willAppear();

private:
    ContainerChange updateContainerView(ContainerViewState previous);

    ContainerViewState state_ = ContainerViewState::recordingOptions;
    Layout layout_;
    bool isWindowSelectionActive_ = false;
    bool isVideoFlowsSelected_ = false;
    bool isRecentVideosViewTriggered_ = false;
    bool isWindowSelectionViewTriggered_ = false;
};

// A repeating timer as the home screen uses it: the first tick at once when resumed, then one
// every `interval` seconds; `restart` cancels and starts again (a tick at once). Tests hand in
// timers they fire themselves.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void resume() = 0;
    virtual void restart() = 0;
    virtual void cancel() = 0;
};
using RepeatingTimerFactory =
    std::function<std::unique_ptr<RepeatingTimer>(double intervalSeconds, std::function<void()> tick)>;
// Timers on the dispatch timers (ticks on the global queue).
RepeatingTimerFactory dispatchTimerFactory();

// The home screen's background work that outlives its views: the user metadata refreshed every
// 300 s (and at once at each sign-in, with the user information), and the connection speed test
// every 600 s from the moment the network is reported available (restarted each time it comes
// back), skipped while a recording runs.
class HomeBackgroundWork {
public:
    static constexpr double metadataInterval = 300;
    static constexpr double speedTestInterval = 600;

    struct Hooks {
        std::function<void()> fetchUserMetadata;
        std::function<void()> fetchUserInfo;
        std::function<bool()> isRecordingInProgress;
        std::function<void()> startSpeedTest;
    };

    HomeBackgroundWork(Hooks hooks, RepeatingTimerFactory timers);
    // The screen loaded: the metadata timer runs (a refresh at once), the user information is asked.
    void start();
    // "Login Success": the metadata timer starts over and the user information is asked again.
    void loginSucceeded();
    // The network monitor's report: when available, the speed-test timer starts over.
    void networkChanged(bool available);

private:
    void speedTestTick();

    std::shared_ptr<Hooks> hooks_;
    std::unique_ptr<RepeatingTimer> metadataTimer_;
    std::unique_ptr<RepeatingTimer> speedTestTimer_;
};

// Sign-out while an upload runs: the alert's texts and what its answers do.
namespace SignOutWhileUploading {

enum class Answer { wait, cancelUpload, openFolder };

std::string messageText();
// The informative text, naming where the recording is kept (`moviesFolder`: the user's Movies
// folder) and the web application's host.
std::string informativeText(const std::string& moviesFolder, const std::string& webAppHost);
inline constexpr const char* waitTitle = "Wait";
inline constexpr const char* cancelUploadTitle = "Cancel Upload";
inline constexpr const char* openFolderTitle = "Open Folder";
// The alert's response code (1000, 1001, 1002) as an answer.
Answer answerForResponse(int response);

struct Hooks {
    std::function<bool()> isUploading;
    std::function<Answer()> ask;        // runs the alert
    std::function<void()> cancelUpload; // marks the upload cancelled (its folder is kept) and cancels it
    std::function<void()> openFolder;   // the product's folder in the Movies folder
    std::function<void(const std::string& name)> post;
};
// "Check if logout allowed": with no upload running, "Log out" is posted at once; otherwise the
// alert decides, and the user is never signed out from it.
void handleCheckIfLogoutAllowed(const Hooks& hooks);

} // namespace SignOutWhileUploading

} // namespace ov
