/*
 * Runs KeyboardShortcuts against a fake hot key server and a defaults file in a temporary folder,
 * so no real key is grabbed. A test defines a name with its default combination, adds an action to
 * make it live, then types keys on the server and looks at the actions run, the keys held and the
 * values stored. setShortcut and reset return an optional error, so ASSERT_FALSE around them means
 * the change was accepted. Instances made in one test share the defaults and the server, which is
 * how a restart is imitated.
 */
#include "platform/KeyboardShortcuts.h"
#include "platform/UserDefaults.h"
#include "platform/x11/GlobalKeyMonitor.h"
#include "support/FakeHotKeys.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/qnamespace.h>

#include <X11/keysym.h>

namespace ov::platform {
namespace {

const KeyCombination altS{XK_s, optionModifier};
const KeyCombination altP{XK_p, optionModifier};
// The keysym is the lower-case r even with Shift; Shift is carried by the modifiers alone.
const KeyCombination ctrlShiftR{XK_r, controlModifier | shiftModifier};
const KeyCombination left{XK_Left, 0};

class KeyboardShortcutsTest : public ::testing::Test {
protected:
    void TearDown() override {
        defaults.synchronize(); // its writes end before the folder goes
        // With an error code, a folder that cannot be removed does not throw out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::unique_ptr<KeyboardShortcuts> make() { return server.makeShortcuts(defaults); }

    // Must stay above defaults: members are initialised in order of declaration, and defaults
    // builds its file path from dir.
    std::filesystem::path dir = test::makeTempDir();
    UserDefaults defaults{dir / "defaults.json"};
    test::FakeHotKeyServer server;
};

TEST_F(KeyboardShortcutsTest, AKeyIsGrabbedOnlyWhileItHasAnActionIsEnabledAndHasACombination) {
    auto shortcuts = make();
    shortcuts->define("Start/Stop Recording", altS);
    EXPECT_FALSE(server.has(altS)) << "no action yet";

    int downs = 0;
    // Adding the first action is what grabs the key; define alone left it free.
    shortcuts->onKeyDown("Start/Stop Recording", [&] { ++downs; });
    EXPECT_TRUE(shortcuts->isLive("Start/Stop Recording"));
    server.type(altS);
    EXPECT_EQ(downs, 1);

    shortcuts->disable("Start/Stop Recording");
    EXPECT_FALSE(server.has(altS)) << "a disabled key reaches the other applications";
    // The count stays at 1 because the key is no longer grabbed, though the action is still
    // registered.
    server.type(altS);
    EXPECT_EQ(downs, 1);

    shortcuts->enable("Start/Stop Recording");
    EXPECT_TRUE(server.has(altS));
    // An empty combination removes the shortcut while the name stays enabled and keeps its action.
    ASSERT_FALSE(shortcuts->setShortcut("Start/Stop Recording", std::nullopt));
    EXPECT_FALSE(server.has(altS)) << "a removed shortcut grabs nothing";
}

TEST_F(KeyboardShortcutsTest, KeyUpActionsRunWhenTheKeyIsReleased) {
    auto shortcuts = make();
    shortcuts->define("Increase Brush Size", KeyCombination{XK_Up, 0});
    std::vector<std::string> seen;
    shortcuts->onKeyUp("Increase Brush Size", [&] { seen.push_back("up"); });
    // The 1 is the id of the grab, the only one here. Press and release are delivered apart to
    // show that the press alone runs nothing.
    server.deliver(1, HotKeyGrabber::Event::pressed);
    EXPECT_TRUE(seen.empty());
    server.deliver(1, HotKeyGrabber::Event::released);
    EXPECT_EQ(seen, std::vector<std::string>{"up"});
}

TEST_F(KeyboardShortcutsTest, TheUsersCombinationIsStoredPerNameAndOutlivesARestart) {
    {
        // The inner scope destroys this instance, so the next one can learn the choices only from
        // defaults.
        auto shortcuts = make();
        shortcuts->define("Mouse Emphasis", KeyCombination{XK_a, optionModifier});
        shortcuts->define("Eraser", KeyCombination{XK_e, optionModifier});
        ASSERT_FALSE(shortcuts->setShortcut("Mouse Emphasis", ctrlShiftR));
        ASSERT_FALSE(shortcuts->setShortcut("Eraser", std::nullopt));
    }
    EXPECT_EQ(defaults.object("KeyboardShortcuts_Mouse Emphasis"),
              nlohmann::json({{"keysym", XK_r}, {"modifiers", controlModifier | shiftModifier}}));
    // A removed shortcut is stored as JSON null, which differs from no entry: without it the
    // default Alt+E would come back after a restart.
    EXPECT_EQ(defaults.object("KeyboardShortcuts_Eraser"), nlohmann::json(nullptr));

    auto shortcuts = make();
    // The same defaults are defined again, and the stored values must win over them.
    shortcuts->define("Mouse Emphasis", KeyCombination{XK_a, optionModifier});
    shortcuts->define("Eraser", KeyCombination{XK_e, optionModifier});
    EXPECT_EQ(shortcuts->shortcut("Mouse Emphasis"), ctrlShiftR);
    EXPECT_EQ(shortcuts->shortcut("Eraser"), std::nullopt);

    // The new key acts; the default does nothing.
    int posts = 0;
    shortcuts->onKeyDown("Mouse Emphasis", [&] { ++posts; });
    server.type(KeyCombination{XK_a, optionModifier});
    EXPECT_EQ(posts, 0);
    server.type(ctrlShiftR);
    EXPECT_EQ(posts, 1);

    ASSERT_FALSE(shortcuts->reset("Mouse Emphasis"));
    EXPECT_EQ(shortcuts->shortcut("Mouse Emphasis"), (KeyCombination{XK_a, optionModifier}));
    // reset erases the entry instead of storing the default, so the name follows its default
    // again.
    EXPECT_FALSE(defaults.object("KeyboardShortcuts_Mouse Emphasis"));
    EXPECT_TRUE(server.has(KeyCombination{XK_a, optionModifier}));
}

TEST_F(KeyboardShortcutsTest, AStoredValueThatIsNotACombinationCountsAsTheDefault) {
    // In turn: not an object, a negative keysym, an unknown modifier bit, and no modifiers at all.
    // Keysym 115 is a plain s, so in the last two only the modifiers make the value unusable.
    for (const auto& stored :
         {nlohmann::json("Alt+S"), nlohmann::json({{"keysym", -1}, {"modifiers", 0}}),
          nlohmann::json({{"keysym", 115}, {"modifiers", 1u << 30}}), nlohmann::json({{"keysym", 115}})}) {
        defaults.set("KeyboardShortcuts_Start/Stop Recording", stored);
        // A new instance for each value, so that define meets the entry just written.
        auto shortcuts = make();
        shortcuts->define("Start/Stop Recording", altS);
        EXPECT_EQ(shortcuts->shortcut("Start/Stop Recording"), altS) << stored.dump();
    }
}

TEST_F(KeyboardShortcutsTest, ACombinationTakenElsewhereIsRefusedByNameAndTheOldKeyStays) {
    auto shortcuts = make();
    shortcuts->define("Start/Stop Recording", altS);
    // This name gets no action and so holds no grab, yet its combination still counts as taken.
    shortcuts->define("Pause/Resume Recording", altP);
    shortcuts->onKeyDown("Start/Stop Recording", [] {});

    // Another of the application's names.
    auto error = shortcuts->setShortcut("Start/Stop Recording", altP);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, KeyboardShortcutError::Kind::usedByAnotherName);
    EXPECT_EQ(error->otherName, "Pause/Resume Recording");
    EXPECT_EQ(error->message, "Alt+P is already the shortcut of \"Pause/Resume Recording\".");

    // Another application.
    server.heldElsewhere.insert(XK_r);
    error = shortcuts->setShortcut("Start/Stop Recording", ctrlShiftR);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, KeyboardShortcutError::Kind::alreadyGrabbed);
    EXPECT_NE(error->message.find("Ctrl+Shift+R is already used by another application"), std::string::npos);

    // A name that is not live is probed the same way and let go again.
    error = shortcuts->setShortcut("Pause/Resume Recording", ctrlShiftR);
    ASSERT_TRUE(error);
    // A free combination is accepted for a name without an action, but the key must not stay
    // grabbed after the probe.
    EXPECT_FALSE(shortcuts->setShortcut("Pause/Resume Recording", left));
    EXPECT_FALSE(server.has(left));

    // Both refusals must leave everything as it was: the old combination, its grab, and no entry
    // in defaults.
    EXPECT_EQ(shortcuts->shortcut("Start/Stop Recording"), altS);
    EXPECT_TRUE(server.has(altS));
    EXPECT_FALSE(defaults.object("KeyboardShortcuts_Start/Stop Recording"));
}

TEST_F(KeyboardShortcutsTest, AKeyAnotherApplicationHoldsIsReportedAndTheOthersGoOn) {
    server.heldElsewhere.insert(XK_s);
    auto shortcuts = make();
    std::vector<KeyboardShortcutError> failures;
    // Set before any action is added, because the grab is tried, and can fail, inside onKeyDown.
    shortcuts->onGrabFailure = [&](const KeyboardShortcutError& failure) { failures.push_back(failure); };
    shortcuts->define("Start/Stop Recording", altS);
    shortcuts->define("Pause/Resume Recording", altP);
    shortcuts->onKeyDown("Start/Stop Recording", [] {});
    shortcuts->onKeyDown("Pause/Resume Recording", [] {});

    // One failure for two names: Alt+P is grabbed as usual although Alt+S was refused before it.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].name, "Start/Stop Recording");
    EXPECT_EQ(failures[0].message,
              "Alt+S is already used by another application, so \"Start/Stop Recording\" has "
              "no shortcut. Choose another one in the preferences.");
    EXPECT_FALSE(shortcuts->isLive("Start/Stop Recording"));
    EXPECT_TRUE(shortcuts->isLive("Pause/Resume Recording"));
}

TEST(KeyCombination, ReadsAsPeopleWriteItAndFollowsQtKeys) {
    struct Case {
        int qtKey;
        unsigned qtModifiers;
        std::string text;
    };
    // The cases cover a letter, a digit, a function key, named keys, no modifier and two
    // modifiers, where Ctrl is written before Shift. Qt's Meta reads as Super.
    for (const auto& c : std::vector<Case>{{Qt::Key_S, Qt::AltModifier, "Alt+S"},
                                           {Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier, "Ctrl+Shift+F5"},
                                           {Qt::Key_Left, 0, "Left"},
                                           {Qt::Key_Space, Qt::MetaModifier, "Super+Space"},
                                           {Qt::Key_7, Qt::AltModifier, "Alt+7"}}) {
        const auto combination = KeyCombination::fromQtKey(c.qtKey, c.qtModifiers);
        ASSERT_TRUE(combination) << c.text;
        EXPECT_EQ(combination->description(), c.text);
        // Writing to JSON and reading back must give an equal combination, since that is the form
        // kept in defaults.
        EXPECT_EQ(KeyCombination::fromJson(combination->toJson()), combination);
    }
    // A modifier pressed alone is not a combination, so the result is empty.
    EXPECT_FALSE(KeyCombination::fromQtKey(Qt::Key_Shift, Qt::ShiftModifier));
}

} // namespace
} // namespace ov::platform
