/*
 * Checks the rule that maps the application's state to what a click does. StatusItemClick::decide
 * gets a State alone, so each table row describes one situation and needs no window or recording.
 */
#include "app/StatusBarItemManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov::test {
namespace {

using Action = StatusItemClick::Action;

// What a click on the status item does in each state of the application.
TEST(StatusItemClickTest, Rule) {
    struct Case {
        std::string name;
        StatusItemClick::State state;
        Action action;
    };
    // Starts from a signed-in user with onboarding finished; change then alters only what the row
    // is about. Other fields keep their defaults, and the row for recording with the microphone
    // relies on micEnabled being true by default.
    auto state = [](auto change) {
        StatusItemClick::State s;
        s.loggedIn = true;
        s.finishedOnboarding = true;
        change(s);
        return s;
    };
    const std::vector<Case> cases = {
        {"signed in, nothing running", state([](auto&) {}), Action::toggle},
        {"signed out", state([](auto& s) { s.loggedIn = false; }), Action::toggle},
        {"onboarding unfinished, a permission missing", state([](auto& s) {
             s.finishedOnboarding = false;
             s.permissionsMissing = true;
         }),
         Action::showOnboarding},
        {"onboarding unfinished, every permission granted", state([](auto& s) { s.finishedOnboarding = false; }),
         Action::toggle},
        {"signed out with a permission missing: sign-in comes first", state([](auto& s) {
             s.loggedIn = false;
             s.finishedOnboarding = false;
             s.permissionsMissing = true;
         }),
         Action::toggle},
        {"only the camera preview runs", state([](auto& s) { s.cameraPreviewRunning = true; }), Action::ignore},
        {"recording with the microphone", state([](auto& s) { s.recordingInProgress = true; }), Action::toggle},
        {"recording without the microphone", state([](auto& s) {
             s.recordingInProgress = true;
             s.micEnabled = false;
         }),
         Action::ignore},
        {"recording without the microphone, camera preview running", state([](auto& s) {
             // A recording without the microphone and a running camera preview each give ignore
             // alone, but together they give toggle, so decide cannot test them one after the
             // other as independent reasons to ignore.
             s.recordingInProgress = true;
             s.micEnabled = false;
             s.cameraPreviewRunning = true;
         }),
         Action::toggle},
        {"after a template card's recording", state([](auto& s) { s.fromVideoFlow = true; }),
         Action::toggleWithVideoFlows},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusItemClick::decide(c.state), c.action) << c.name;
    }
}

} // namespace
} // namespace ov::test
