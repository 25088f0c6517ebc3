/*
 * Tests what the application does at launch, when it is given addresses to open, and when it
 * quits. The fixture fills the shared services, the window registry and the notification observers
 * with functions that append to one log, and the delegate's own step names go to the same log, so
 * a single comparison shows which steps ran and where in them each service was called. Much of
 * this state belongs to the whole process, so it is emptied before and after each test. SetUp
 * makes no delegate: each test calls makeDelegate() when it is ready.
 */
#include "SignedInUser.h"
#include "app/AppDelegate.h"
#include "app/BrowserSignIn.h"
#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "backend/UserManager.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/UserDefaults.h"
#include "platform/system/CrashReporter.h"
#include "platform/system/LaunchAtLogin.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// The launch and the addresses it is asked to open, with the shell's services recording what
// is asked of them in one log together with the launch's own steps.
class AppDelegateTest : public ::testing::Test {
protected:
    // The shared services are emptied before the logging ones are put in, so nothing that an
    // earlier test set is left among them.
    void SetUp() override {
        WindowManager::resetShared();
        auto& services = ShellServices::shared();
        services = {};
        // Reads the member each time it is called, so a test can change the missing permissions
        // after SetUp.
        services.missingPermissions = [this] { return missing; };
        services.registerShortcuts = [this] { log.push_back("service: hot keys registered"); };
        services.registerForPushNotifications = [this] { log.push_back("service: push set up"); };
        services.startAutomaticUpdateChecks = [this] { log.push_back("service: update checks"); };
        registerWindows();
        // Delivered on the posting side, not through the main queue, so the entry stands in the
        // log exactly where the post happened. The launch test depends on this to tell a window
        // shown at once from one shown later.
        tokens.push_back(observe(NotificationName::showMainWindow, ObserverQueue::posting, [this](const bool& shown) {
            log.push_back(std::string("posted: show main window ") + (shown ? "true" : "false"));
        }));
        tokens.push_back(observe(NotificationName::signinCredentials, ObserverQueue::posting,
                                 [this](const platform::UserInfo& items) { credentials.push_back(items); }));
        crashFolder = makeTempDir("ov-crash");
    }
    void TearDown() override {
        // Observers, services and the window factory all hold a pointer to this fixture. They are
        // taken away here, because one left behind would write into a log that no longer exists.
        for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
        delegate.reset();
        platform::CrashReporter::uninstall();
        ShellServices::shared() = {};
        WindowManager::resetShared();
        setSignedIn(false);
        // Removed instead of set to false, so that the next test finds the setting as if it had
        // never been written.
        platform::UserDefaults::standard().remove(Defaults::didFinishedOnboarding.key);
        BrowserSignIn::shared().cancel();
        std::filesystem::remove_all(crashFolder);
    }

    // Separate from SetUp because the launch test resets the window manager after each case and
    // then has to register the window again.
    void registerWindows() {
        WindowManager::shared().registerWindow(WindowRole::onboarding, [this](const std::any&) {
            log.push_back("window: onboarding");
            return new QWidget;
        });
    }

    // On assignment an earlier delegate is destroyed only after the new one has been constructed.
    // The launch test resets it at the end of each case, so that two never exist together.
    void makeDelegate() {
        delegate = std::make_unique<AppDelegate>(
            AppDelegate::Configuration{.makeRecordingManager =
                                           [this] {
                                               // The launch gets an empty pointer: only the moment
                                               // at which the manager is asked for matters here,
                                               // and the log shows it.
                                               log.push_back("service: recording manager made");
                                               return std::shared_ptr<RecordingManager>();
                                           },
                                       .crashReportFolder = crashFolder,
                                       .version = "1.0-test"});
        // Set after construction, so the log holds the steps taken from here on.
        delegate->stepObserver = [this](const std::string& step) { log.push_back(step); };
    }

    Log log;
    std::vector<PrivacyPermission> missing;
    std::vector<std::map<std::string, std::string>> credentials;
    std::vector<platform::ObserverToken> tokens;
    std::filesystem::path crashFolder;
    std::unique_ptr<AppDelegate> delegate;
};

// The part that every launch case shares, signed in or not. An entry beginning with "service:"
// comes from one of the fixture's functions and follows the step that called it, as "push
// notifications" is followed by "service: push set up".
const Log servicesSteps = {"string table",
                           "crash on exceptions",
                           "crash reporter",
                           "recording manager",
                           "service: recording manager made",
                           "status item",
                           "tray application",
                           "push notifications",
                           "service: push set up",
                           "analytics",
                           "launch at login",
                           "update checks",
                           "service: update checks"};

// The first list is taken by value, so the shared servicesSteps is not changed by appending to it.
Log concat(Log a, const Log& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(AppDelegateTest, LaunchRunsItsStepsInOrderAndOpensWhatTheAccountCallsFor) {
    struct Case {
        std::string name;
        bool signedIn;
        bool finishedOnboarding;
        std::vector<PrivacyPermission> missing;
        Log atOnce;   // after the launch returns
        Log nextTurn; // after one turn of the event loop
    };
    // Signed out, nothing else counts and the main window shows at once. Signed in, onboarding
    // opens only if it is unfinished and a permission is missing too. In the last case the camera
    // is missing but onboarding is finished, so the launch goes on to the hot keys and the main
    // window.
    const std::vector<Case> cases = {
        {"signed out: sign-in shows at once",
         false,
         false,
         {PrivacyPermission::camera},
         concat(servicesSteps, {"show main window", "posted: show main window true"}),
         {}},
        {"signed in, onboarding unfinished, a permission missing: only onboarding",
         true,
         false,
         {PrivacyPermission::screencapture},
         concat(servicesSteps, {"onboarding", "window: onboarding"}),
         {}},
        {"signed in, onboarding unfinished, nothing missing: hot keys, then the main window",
         true,
         false,
         {},
         concat(servicesSteps, {"hot keys", "service: hot keys registered", "show main window later"}),
         {"posted: show main window true"}},
        {"signed in, onboarding finished: hot keys, then the main window",
         true,
         true,
         {PrivacyPermission::camera},
         concat(servicesSteps, {"hot keys", "service: hot keys registered", "show main window later"}),
         {"posted: show main window true"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSignedIn(c.signedIn);
        setDidFinishedOnboarding(c.finishedOnboarding);
        missing = c.missing;
        log.clear();
        // The last run quit while a card of a video flow was being recorded.
        auto& preferences = PreferenceManager::shared();
        preferences.recordingPreferences.isFromVideoFlow = true;
        preferences.saveRecordingPreferences(preferences.recordingPreferences);
        // The save has to be finished before reload() reads the value back. The assertion below
        // then proves that the flag really was stored, so that finding it false later is the
        // launch's doing.
        preferences.waitForPendingSaves();
        preferences.reload();
        ASSERT_TRUE(preferences.recordingPreferences.isFromVideoFlow);
        // Made only now, so that the delegate starts with the account, permissions and preferences
        // of this case already in place.
        makeDelegate();

        delegate->setUpApplication();
        // Compared before the event loop runs: whatever the launch put off has logged its step,
        // "show main window later", but has not been posted yet.
        EXPECT_EQ(log, c.atOnce);
        // This run records for no flow, and says so in what it keeps for the next.
        EXPECT_FALSE(preferences.recordingPreferences.isFromVideoFlow);
        preferences.waitForPendingSaves();
        // Reads the stored value again; the check above saw only the one in memory.
        preferences.reload();
        EXPECT_FALSE(preferences.recordingPreferences.isFromVideoFlow);
        // Emptied so that the next comparison holds only what the event loop adds.
        log.clear();
        spinEventLoop(50ms);
        // (The status item's observer, on the main queue, opened the main window meanwhile.)
        EXPECT_EQ(log, c.nextTurn);
        // "kLauchAtLogin" was never written: launching at login is on.
        EXPECT_TRUE(platform::LaunchAtLogin::isEnabled());
        EXPECT_EQ(platform::CrashReporter::reportFile().parent_path(), crashFolder);

        // The next case must launch as if in a new process, so the delegate, the crash reporter
        // and the windows go. The services and observers are the same for every case and stay.
        delegate.reset();
        platform::CrashReporter::uninstall();
        WindowManager::resetShared();
        registerWindows();
    }
}

// Every address shows the main window; only the callback of the browser sign-in that the
// application started, while nobody is signed in, becomes "Signin Credentials", with all its
// items (the product's page sends no state back; a state that is sent must be the pending one).
TEST_F(AppDelegateTest, OpenedAddressesReachSignInOnlyAsThePendingCallback) {
    using Items = std::map<std::string, std::string>;
    struct Case {
        std::string name;
        bool signedIn;
        bool pending;
        // A function instead of a plain list, because the state is known only once begin() has run
        // in the loop below.
        std::function<std::vector<std::string>(const std::string& state)> urls;
        // The item sets expected to be posted; empty when the address must not reach sign-in.
        std::vector<Items> credentials;
    };
    // Builds an address from a query in which the word STATE, five characters long, marks where
    // the pending state goes. A query without that word is used as it stands, which gives the
    // cases with no state or with a wrong one.
    auto callback = [](const std::string& query) {
        return [query](const std::string& state) {
            std::string q = query;
            if (const auto at = q.find("STATE"); at != std::string::npos) q.replace(at, 5, state);
            return std::vector<std::string>{"orbelvideo://signin?" + q};
        };
    };
    const std::vector<Case> cases = {
        {"the pending callback as the product's page sends it",
         false,
         true,
         callback("email=a%40b.example&authentication_token=t1&provider=google"),
         {Items{{"email", "a@b.example"}, {"authentication_token", "t1"}, {"provider", "google"}}}},
        {"the pending callback with its state",
         false,
         true,
         callback("state=STATE&email=a%40b.example&token=t1"),
         {Items{{"state", "STATE"}, {"email", "a@b.example"}, {"token", "t1"}}}},
        {"a callback nobody asked for", false, false, callback("email=a%40b.example&token=t1"), {}},
        {"a callback with another state",
         false,
         true,
         callback("state=0123456789abcdef0123456789abcdef&email=a%40b.example&token=t1"),
         {}},
        {"a callback repeating an item", false, true, callback("email=a%40b.example&token=t1&token=t2"), {}},
        {"a callback while signed in", true, true, callback("state=STATE&email=a%40b.example&token=t1"), {}},
        {"another host",
         false,
         true,
         [](const std::string& s) { return std::vector<std::string>{"orbelvideo://SIGNIN?state=" + s}; },
         {}},
        {"a web address",
         false,
         true,
         [](const std::string& s) { return std::vector<std::string>{"https://signin/?state=" + s}; },
         {}},
        {"only the first address counts",
         false,
         true,
         [](const std::string& s) {
             // The second address carries the pending state, but it stands behind another one and
             // so is not looked at.
             return std::vector<std::string>{"https://example.test/",
                                             "orbelvideo://signin?state=" + s + "&email=a&token=t"};
         },
         {}},
        {"no address", false, true, [](const std::string&) { return std::vector<std::string>{}; }, {}},
    };
    makeDelegate();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setSignedIn(c.signedIn);
        // Drops the sign-in that the case before may have left pending; a case that wants none
        // would otherwise find one.
        BrowserSignIn::shared().cancel();
        // With nothing pending, a fixed state is passed that no sign-in was begun with.
        const std::string state = c.pending ? BrowserSignIn::shared().begin() : "0123456789abcdef0123456789abcdef";
        log.clear();
        credentials.clear();
        delegate->handleOpenURLs(c.urls(state));
        // Expected even when the list of addresses is empty.
        EXPECT_EQ(log, Log{"posted: show main window true"});
        auto expected = c.credentials;
        // The table was written before the state existed, so its "state" items still hold the word
        // STATE and get the real value here.
        for (auto& items : expected) {
            if (auto it = items.find("state"); it != items.end()) it->second = state;
        }
        EXPECT_EQ(credentials, expected);
    }
}

// A window whose close guard would ask the user (the Video Flows window) is not asked when the
// application quits: the event loop ends anyway, and a second request changes nothing.
TEST_F(AppDelegateTest, QuittingEndsTheEventLoopWhateverAWindowsCloseGuardSays) {
    // Refuses every close event, as a guard does when the user chooses to stay, and counts how
    // often it was asked.
    struct Guarded : QWidget {
        int asked = 0;
        void closeEvent(QCloseEvent* event) override {
            ++asked;
            event->ignore();
        }
    } window;
    window.show();
    makeDelegate();
    // Queued so that it runs inside exec() below; a quit requested before the loop runs would have
    // no effect on it. The delegate is the context object, so the call is dropped if the delegate
    // is gone.
    QTimer::singleShot(0, delegate.get(), [this] {
        delegate->terminate();
        delegate->terminate();
    });
    QTimer failsafe;
    failsafe.setSingleShot(true);
    // If quitting were held up, the loop would end after ten seconds with 99, and the test would
    // fail instead of hanging.
    QObject::connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    failsafe.start(10s);
    EXPECT_EQ(QCoreApplication::exec(), 0) << "the event loop ended by quitting, not by the fail-safe";
    EXPECT_EQ(window.asked, 0);
}

} // namespace
} // namespace ov::test
