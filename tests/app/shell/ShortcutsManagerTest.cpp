/*
 * Checks which hot keys are live in each phase and which notification each one posts, with a fake
 * hot key server in place of real grabs. SetUp signs a user in, observes the notifications and
 * builds the KeyboardShortcuts on the server and a private defaults file. A test then registers or
 * defines the shortcuts, sends keys through the server and reads the names collected in posted.
 * Registration makes only start/stop live, so a test enables the other keys before it presses
 * them.
 */
#include "SignedInUser.h"
#include "app/ShellServices.h"
#include "app/ShortcutsManager.h"
#include "foundation/NotificationNames.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/x11/GlobalKeyMonitor.h"
#include "support/FakeHotKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <set>
#include <string>
#include <vector>

namespace ov::test {
namespace {

using platform::KeyCombination;
using platform::optionModifier;
using Event = platform::HotKeyGrabber::Event;

class ShortcutsManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Whether start/stop is live depends on the signed-in user, so this comes before a test
        // registers the shortcuts.
        setSignedIn(true);
        platform::NotificationCenter::defaultCenter().removeAllObservers();
        for (const auto& definition : ShortcutsManager::definitions()) {
            if (!definition.notification) continue;
            observe(*definition.notification, ObserverQueue::posting,
                    [this, name = definition.notification->text()] { posted.push_back(name); });
        }
        // Alt+Z is expected to post resetDraw exactly once, so this extra observer relies on no
        // definition naming that notification.
        observe(NotificationName::resetDraw, ObserverQueue::posting,
                [this] { posted.push_back(NotificationName::resetDraw.text()); });
        shortcuts = server.makeShortcuts(defaults);
    }
    void TearDown() override {
        setSignedIn(false);
        platform::NotificationCenter::defaultCenter().removeAllObservers();
        defaults.synchronize(); // its writes end before the folder goes
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // The names whose keys are live now, as a set so that the order of registration does not
    // matter to the comparisons.
    std::set<std::string> live() const {
        std::set<std::string> names;
        for (const auto& name : shortcuts->names())
            if (shortcuts->isLive(name)) names.insert(name);
        return names;
    }

    // The members depend on their order: defaults opens a file in dir, and shortcuts, built on the
    // server and the defaults, is destroyed before them.
    std::filesystem::path dir = makeTempDir();
    platform::UserDefaults defaults{dir / "defaults.json"};
    FakeHotKeyServer server;
    std::unique_ptr<platform::KeyboardShortcuts> shortcuts;
    std::vector<std::string> posted;
};

TEST_F(ShortcutsManagerTest, OutsideARecordingOnlyStartStopIsLive) {
    ShortcutsManager::registerShortcuts(*shortcuts);
    // Alt+F stays with the other applications (their File menus) while nothing records.
    EXPECT_EQ(live(), (std::set<std::string>{"Start/Stop Recording"}));
    // Start/stop, the eight recording and markup keys enabled next and the four drawing keys: 1 +
    // 8 + 4 = 13 names, all defined although only one is live.
    EXPECT_EQ(shortcuts->names().size(), 13u);

    // Capture begins: the recording and markup keys; drawing: the four drawing keys.
    for (const auto& name : {ShortcutName::closeMarkupTool, ShortcutName::mouseEmphasis, ShortcutName::clearScreen,
                             ShortcutName::eraser, ShortcutName::highlight, ShortcutName::mouseFocus,
                             ShortcutName::pauseResumeRecording, ShortcutName::cancelRecording})
        shortcuts->enable(name);
    for (const auto& name : ShortcutName::drawing) shortcuts->enable(name);
    EXPECT_EQ(live().size(), 13u);

    // The clean-up leaves start/stop alone.
    ShortcutsManager::disableShortcuts(*shortcuts);
    EXPECT_EQ(live(), (std::set<std::string>{"Start/Stop Recording"}));
    // Sign-out: nothing is grabbed.
    shortcuts->disable(ShortcutName::startStopRecording);
    // While a user is signed in the clean-up spares start/stop, so it takes the separate disable
    // above to leave nothing live.
    ShortcutsManager::disableShortcuts(*shortcuts);
    EXPECT_TRUE(live().empty());

    // The clean-up of a recording that a sign-out left running: start/stop goes too.
    shortcuts->enable(ShortcutName::startStopRecording);
    shortcuts->enable(ShortcutName::pauseResumeRecording);
    // Signing out before the clean-up is what changes its result: the same call now takes
    // start/stop off as well.
    setSignedIn(false);
    ShortcutsManager::disableShortcuts(*shortcuts);
    EXPECT_TRUE(live().empty());
}

TEST_F(ShortcutsManagerTest, SigningInAfterTheLaunchStillGivesStartStopItsAction) {
    // Nobody was signed in at the launch, so no action was registered; "Login Success" then
    // switches start/stop on.
    ShortcutsManager::defineShortcuts(*shortcuts);
    // Enabling must also supply the missing action, or the key would be live with nothing to run.
    ShortcutsManager::setShortcutEnabled(*shortcuts, ShortcutName::startStopRecording, true);
    EXPECT_EQ(live(), (std::set<std::string>{"Start/Stop Recording"}));
    EXPECT_TRUE(shortcuts->hasAction(ShortcutName::startStopRecording));
}

TEST_F(ShortcutsManagerTest, EachKeyPostsItsNotificationOnTheKeyDownOrTheKeyUp) {
    ShortcutsManager::registerShortcuts(*shortcuts);
    for (const auto& name : shortcuts->names()) shortcuts->enable(name);

    struct Case {
        KeyCombination keys;
        std::string posted;
        bool onRelease;
    };
    const std::vector<Case> cases = {
        {{XK_p, optionModifier}, NotificationName::pauseOrResumeRecording.text(), false},
        {{XK_d, optionModifier}, NotificationName::cancelRecording.text(), false},
        {{XK_a, optionModifier}, NotificationName::mouseEmphasisWindow.text(), false},
        {{XK_f, optionModifier}, NotificationName::torchWindow.text(), false},
        {{XK_h, optionModifier}, NotificationName::sketchWindow.text(), false},
        {{XK_e, optionModifier}, NotificationName::eraser.text(), false},
        {{XK_z, optionModifier}, NotificationName::resetDraw.text(), false},
        {{XK_c, optionModifier}, NotificationName::hideMarkupTool.text(), false},
        {{XK_Left, 0}, NotificationName::changeColorLeft.text(), true},
        {{XK_Right, 0}, NotificationName::changeColorRight.text(), true},
        {{XK_Up, 0}, NotificationName::increaseBrushSize.text(), true},
        {{XK_Down, 0}, NotificationName::decreaseBrushSize.text(), true},
    };
    for (const auto& c : cases) {
        posted.clear();
        server.press(c.keys, Event::pressed);
        // Alt+P posts at the press, so the count is 1 here and the list still has one entry after
        // the release; the Left arrow posts nothing at the press and once at the release.
        // Comparing the whole list also shows that no other observed notification came.
        EXPECT_EQ(posted.size(), c.onRelease ? 0u : 1u) << c.posted;
        server.press(c.keys, Event::released);
        EXPECT_EQ(posted, std::vector<std::string>{c.posted});
    }
}

TEST_F(ShortcutsManagerTest, AKeyTheUserChangedActsUnderItsNewCombinationOnly) {
    ShortcutsManager::registerShortcuts(*shortcuts);
    shortcuts->enable(ShortcutName::mouseEmphasis);
    const KeyCombination ctrlM{XK_m, platform::controlModifier};
    ASSERT_FALSE(shortcuts->setShortcut(ShortcutName::mouseEmphasis, ctrlM));
    // Alt+A is the combination this key has in the table above; after the change it must post
    // nothing.
    server.type({XK_a, optionModifier});
    EXPECT_TRUE(posted.empty());
    server.type(ctrlM);
    EXPECT_EQ(posted, std::vector<std::string>{NotificationName::mouseEmphasisWindow.text()});
}

} // namespace
} // namespace ov::test
