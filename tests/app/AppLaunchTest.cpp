/*
 * Runs the launch steps in-process against a local back end and checks what they leave in
 * process-wide state: the string table, the shared user manager and the event tracker. The
 * environment and the stored user are set up before the launch calls, and the shared state is put
 * back at the end so that later tests in the same process do not inherit it.
 */
#include "app/AppLaunch.h"

#include "Tessakit/Localized.h"
#include "backend/UserManager.h"
#include "foundation/DispatchTimer.h"
#include "foundation/EventTracker.h"
#include "platform/UserDefaults.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// The launch selects the application's string table (texts, not keys), makes the analytics
// tracker name the signed-in user as its visitor (and follow sign-out), and starts its timer.
TEST(AppLaunchTest, SelectsTheStringTableNamesTheSignedInVisitorAndStartsTheTrackerTimer) {
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.answerJSON("POST", "/data/track", nlohmann::json::object());
    ScopedEnv endpoint("OV_ANALYTICS_ENDPOINT", backend.baseURL() + "data/track");
    ScopedEnv key("OV_ANALYTICS_INTEGRATION_KEY", "test-integration-key");
    // A user signed in during an earlier run.
    User user;
    user.email = "visitor@example.test";
    user.userID = 4711;
    // The record goes into the defaults before the shared manager is reset, so that the manager's
    // next use starts from this stored user and not from an earlier test's.
    platform::UserDefaults::standard().setData(UserManager::userDetailsKey, user.encode().dump());
    UserManager::resetShared();

    // The key comes back unchanged here, which shows that the text found below comes from
    // selectStringTable().
    ASSERT_EQ(Tessakit::localized("ov.mobile.error.dataError"), "ov.mobile.error.dataError");
    AppLaunch::selectStringTable();
    AppLaunch::startAnalytics();
    EXPECT_EQ(Tessakit::localized("ov.mobile.error.dataError"), "The data could not be read.");
    EXPECT_EQ(EventTracker::shared().timer->state(), DispatchTimer::State::resumed);

    auto visitors = [&] {
        // Events are sent in the background; without this wait the list could be read before the
        // request has arrived.
        EventTracker::waitForPending();
        std::vector<std::string> seen;
        for (const auto& request : backend.requests()) {
            if (request.path == "/data/track") seen.push_back(nlohmann::json::parse(request.body).at("visitorId"));
        }
        return seen;
    };
    EventTracker::track("macOS_Quit_Clicked");
    EXPECT_EQ(visitors(), std::vector<std::string>{"4711"});
    UserManager::shared().setCurrentUser(std::nullopt);
    EventTracker::track("macOS_Quit_Clicked");
    // The back end keeps its earlier requests, so the list grows: "4711" from the first event
    // stays in front of the new "0".
    EXPECT_EQ(visitors(), (std::vector<std::string>{"4711", "0"})) << "nobody is signed in any more";

    EventTracker::setVisitorIdProvider({});
    Tessakit::localised = {Tessakit::defaultTableName, "", ""};
    UserManager::resetShared();
}

} // namespace
} // namespace ov::test
