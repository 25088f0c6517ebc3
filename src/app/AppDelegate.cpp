#include "app/AppDelegate.h"

#include "Tessakit/FoundationHelpers.h"
#include "app/AppLaunch.h"
#include "app/BrowserSignIn.h"
#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "capture/RecordingManager.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/system/CrashReporter.h"
#include "platform/system/LaunchAtLogin.h"
#include "platform/ui/ActivationPolicy.h"
#include "upload/CoreDataManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace ov {

namespace {

using namespace std::chrono_literals;

constexpr const char* callbackScheme = "orbelvideo";
constexpr const char* callbackHost = "signin";

} // namespace

// ---------------------------------------------------------------------------------------------
// The sign-in callback's address

std::optional<SigninCallback> SigninCallback::parse(const std::string& url) {
    // Scheme and host are compared as written: an address parser would fold the host's case.
    const auto colon = url.find(':');
    if (colon == std::string::npos || url.compare(0, colon, callbackScheme) != 0 || url.compare(colon, 3, "://") != 0) {
        return std::nullopt;
    }
    const std::size_t hostStart = colon + 3;
    const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (url.compare(hostStart, (hostEnd == std::string::npos ? url.size() : hostEnd) - hostStart, callbackHost) != 0) {
        return std::nullopt;
    }
    SigninCallback callback;
    const QUrl address(QString::fromStdString(url));
    if (!address.isValid() || !address.hasQuery()) {
        return callback;
    }
    // Item texts are decoded as a URL's components are: "+" stays a plus sign.
    const QUrlQuery query(address);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
        const auto [it, inserted] = callback.items.emplace(name.toStdString(), value.toStdString());
        if (!inserted && !callback.repeated) callback.repeated = it->first;
    }
    return callback;
}

// ---------------------------------------------------------------------------------------------
// Launch

AppDelegate::AppDelegate(Configuration configuration, QObject* parent)
    : QObject(parent),
      configuration_(std::move(configuration)),
      statusBarItemManager_(std::make_unique<StatusBarItemManager>()) {}

AppDelegate::~AppDelegate() = default;

void AppDelegate::runStep(const std::string& name, const std::function<void()>& step) {
    if (stepObserver) {
        stepObserver(name);
    }
    step();
}

void AppDelegate::postShowMainWindow() { post(NotificationName::showMainWindow, true); }

void AppDelegate::setUpApplication() {
    auto& services = ShellServices::shared();
    runStep("string table", &AppLaunch::selectStringTable);
    // An exception nothing catches ends the process through the crash reporter, with its text.
    runStep("crash on exceptions", &platform::CrashReporter::crashOnUncaughtExceptions);
    runStep("crash reporter", [this] {
        const auto folder = configuration_.crashReportFolder.empty() ? platform::CrashReporter::defaultFolder()
                                                                     : configuration_.crashReportFolder;
        std::vector<std::filesystem::path> earlier;
        if (platform::CrashReporter::install(folder, configuration_.version, &earlier) && !earlier.empty()) {
            platform::log(platform::LogLevel::info, "crash", "the last crash report is " + earlier.front().string());
        }
        UserManager::setCrashReporterUserHandler(&platform::CrashReporter::setUser);
    });
    runStep("recording manager", [this] {
        // No card of a video flow is being recorded when a run starts: a flag an earlier run left
        // (it quit during a card's recording) would send every recording of this one to a flow
        // that is not there.
        auto& preferences = PreferenceManager::shared();
        if (preferences.recordingPreferences.isFromVideoFlow) {
            preferences.recordingPreferences.isFromVideoFlow = false;
            preferences.saveRecordingPreferences(preferences.recordingPreferences);
        }
        if (configuration_.makeRecordingManager) {
            recordingManager_ = configuration_.makeRecordingManager();
        }
    });
    runStep("status item", [this] {
        if (!statusBarItemManager_) {
            qFatal("the status item was not made");
        }
    });
    runStep("tray application", [] {
        // No task-bar entry until the user asks for one in the Preferences (not kept across launches).
        platform::setActivationPolicy(platform::ActivationPolicy::accessory);
        QApplication::setQuitOnLastWindowClosed(false);
    });
    runStep("push notifications", [&services] { ShellServices::call(services.registerForPushNotifications); });
    runStep("analytics", &AppLaunch::startAnalytics);
    runStep("launch at login", [] {
        platform::LaunchAtLogin::setEnabled(
            userDefaultsBool(Defaults::launchAtLogin.key, Defaults::launchAtLogin.defaultValue));
    });
    runStep("update checks", [&services] { ShellServices::call(services.startAutomaticUpdateChecks); });

    if (!UserManager::shared().isLoggedIn()) {
        // The main window was made with the sign-in screen.
        runStep("show main window", &AppDelegate::postShowMainWindow);
        return;
    }
    if (!userDefaultsBool(Defaults::didFinishedOnboarding.key, Defaults::didFinishedOnboarding.defaultValue) &&
        !services.missing().empty()) {
        runStep("onboarding", [] { WindowManager::shared().showOnboardingWindow({}); });
        return;
    }
    runStep("hot keys", [&services] { ShellServices::call(services.registerShortcuts); });
    runStep("show main window later", [] { Tessakit::performAfterDelay(&AppDelegate::postShowMainWindow, 0); });
}

// ---------------------------------------------------------------------------------------------
// Opening addresses

void AppDelegate::handleOpenURLs(const std::vector<std::string>& urls) {
    WindowManager::shared().activateApplication();
    postShowMainWindow();
    if (urls.empty()) {
        return;
    }
    const auto callback = SigninCallback::parse(urls.front());
    if (!callback) {
        return;
    }
    if (UserManager::shared().isLoggedIn()) {
        platform::log(platform::LogLevel::warning, "sign-in", "callback ignored: a user is signed in");
        return;
    }
    if (callback->items.empty()) {
        platform::log(platform::LogLevel::warning, "sign-in", "callback ignored: it carries no items");
        return;
    }
    auto result = BrowserSignIn::shared().accept(callback->items, callback->repeated);
    if (!result.items) {
        platform::log(platform::LogLevel::warning, "sign-in", "callback refused: " + result.refusal);
        return;
    }
    post(NotificationName::signinCredentials, std::move(*result.items));
}

// ---------------------------------------------------------------------------------------------
// Quitting

void AppDelegate::finishRecording() {
    const auto manager = RecordingManager::shared();
    if (!manager) {
        return;
    }
    manager->stopForTermination();
    // The last chunk is written on the writer's queues and handed over through the main
    // thread's events: they go on being delivered while waiting (bounded). (Also after the
    // event loop has ended, where a nested loop would return at once.)
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(20);
    while (manager->isWritingChunks() && clock.elapsed() < configuration_.lastChunkWait.count()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    if (manager->isWritingChunks()) {
        platform::log(platform::LogLevel::warning, "quit",
                      "the recording's last chunk did not come in time; its finished chunks are kept");
    }
}

void AppDelegate::saveState() {
    CoreDataManager::shared().coreDataDefault().saveChangesToDB();
    platform::UserDefaults::standard().synchronize();
}

void AppDelegate::terminate() {
    if (terminating_) {
        return;
    }
    terminating_ = true;
    finishRecording();
    saveState();
    // Not quit(): that asks every window first, and a window's close guard (the Video Flows
    // window's "If you exit, your changes will be lost") would hold the application open.
    QCoreApplication::exit(0);
}

void AppDelegate::commitData() {
    finishRecording();
    saveState();
}

void AppDelegate::applicationWillTerminate() {
    // The event loop may have ended by another way than `terminate` (the session's end).
    finishRecording();
    saveState();
    platform::CrashReporter::uninstall();
}

} // namespace ov
