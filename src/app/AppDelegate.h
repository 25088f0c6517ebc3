#pragma once

#include "app/StatusBarItemManager.h"

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class RecordingManager;

// The application's entry after the Qt application exists: the launch sequence, the addresses
// the application is asked to open (the browser's sign-in callback among them), and quitting.
// Main thread.
class AppDelegate final : public QObject {
    Q_OBJECT
public:
    struct Configuration {
        // Makes the application's recording manager (on the upload pipeline); kept for the run.
        std::function<std::shared_ptr<RecordingManager>()> makeRecordingManager;
        // Where crash reports go (empty: the user's state folder) and the version they name.
        std::filesystem::path crashReportFolder;
        std::string version;
        // How long quitting waits for a recording's last chunk.
        std::chrono::milliseconds lastChunkWait{std::chrono::seconds(10)};
    };

    explicit AppDelegate(Configuration configuration, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The status item, made with the delegate, before the launch.
    StatusBarItemManager* statusBarItemManager() const { return statusBarItemManager_.get(); }
    const std::shared_ptr<RecordingManager>& recordingManager() const { return recordingManager_; }

    // The launch, in this order: the string table; uncaught exceptions crash; the crash
    // reporter; the recording manager; the status item; a tray application (no taskbar window,
    // no quit when the last window closes); push messages; analytics; launch at login from
    // "kLauchAtLogin"; automatic update checks. Then, signed in: onboarding when it is not
    // finished and a permission is missing (and nothing more), else the hot keys and "show main
    // window" on the next turn of the event loop; signed out: "show main window" at once.
    void setUpApplication();
    // Called with the name of each launch step before it runs (tests, diagnostics).
    std::function<void(const std::string& step)> stepObserver;

    // Posts "show main window" (true).
    static void postShowMainWindow();

    // Addresses the application is asked to open (its own launch arguments, or a later launch's,
    // handed over). Activates the application and shows the main window; an address
    // "orbelvideo://signin?..." (scheme and host compared exactly) while nobody is signed in
    // becomes "Signin Credentials" when the browser sign-in it answers is pending
    // (BrowserSignIn); anything else is refused with a log line that names no value.
    void handleOpenURLs(const std::vector<std::string>& urls);

    // Quitting (the menu, SIGTERM, SIGHUP): a recording is stopped and its last chunk written
    // (its upload resumes at the next start), the store and the user defaults are saved, then
    // the event loop ends. Again while it runs: nothing.
    void terminate();
    // The desktop session ends: the same, without ending the event loop (the session does).
    void commitData();
    // After the event loop: the store and the user defaults are saved, the crash reporter stops.
    void applicationWillTerminate();

private:
    void runStep(const std::string& name, const std::function<void()>& step);
    void finishRecording();
    void saveState();

    Configuration configuration_;
    std::unique_ptr<StatusBarItemManager> statusBarItemManager_;
    std::shared_ptr<RecordingManager> recordingManager_;
    bool terminating_ = false;
};

// A sign-in callback's query, read from an address whose scheme is exactly "orbelvideo" and
// host exactly "signin"; none for any other address.
struct SigninCallback {
    std::map<std::string, std::string> items; // an item without a value maps to ""
    // The first item name that appears more than once (the first value is kept in `items`).
    std::optional<std::string> repeated;

    static std::optional<SigninCallback> parse(const std::string& url);
};

} // namespace ov
