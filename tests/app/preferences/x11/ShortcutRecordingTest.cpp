#include "app/ShortcutsManager.h"
#include "app/preferences/PreferenceWindow.h"
#include "platform/KeyboardShortcuts.h"
#include "platform/UserDefaults.h"
#include "platform/system/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QLabel>
#include <QTest>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

void xdotool(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(platform::Process::run("/usr/bin/xdotool", arguments).succeeded());
}

std::unique_ptr<platform::KeyboardShortcuts> registryOnTheXServer(int& fired) {
    auto shortcuts = std::make_unique<platform::KeyboardShortcuts>(&platform::KeyboardShortcuts::makeXGrabber,
                                                                   platform::UserDefaults::standard());
    ShortcutsManager::defineShortcuts(*shortcuts);
    shortcuts->onKeyDown("Cancel Recording", [&fired] { ++fired; });
    return shortcuts;
}

// On the tests' X server: a combination recorded in the shortcuts pane is grabbed at once (a key
// typed with xdotool runs the shortcut's action, the old combination no longer does) and is
// still the shortcut's after a restart; one that another shortcut has is refused, naming it.
TEST(ShortcutRecordingTest, ARecordedShortcutIsGrabbedAtOnceAndAfterARestart) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
    isolateUserFolders();
    platform::UserDefaults::resetStandard();
    int fired = 0;
    auto first = registryOnTheXServer(fired);
    ASSERT_TRUE(first->isLive("Cancel Recording"));
    {
        KeyboardShortcutsListView list(nullptr, ShortcutLibrary::on(*first));
        list.resize(380, 466);
        list.show();
        ShortcutRecorder* recorder = list.rows()[2]->shortcutsRecorder();
        ASSERT_EQ(recorder->model().name(), "Cancel Recording");
        EXPECT_EQ(recorder->model().displayText(), "Alt+D");

        QTest::mouseClick(recorder, Qt::LeftButton, {}, QPoint(20, 13));
        EXPECT_FALSE(first->isLive("Cancel Recording")) << "the hot keys stand aside while recording";
        QTest::keyClick(recorder, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(list.messageLabel()->text().toStdString().find("Pause/Resume Recording") != std::string::npos, true)
            << list.messageLabel()->text().toStdString();
        EXPECT_EQ(recorder->model().displayText(), "Alt+D") << "refused: nothing changed";

        QTest::mouseClick(recorder, Qt::LeftButton, {}, QPoint(20, 13));
        QTest::keyClick(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_EQ(recorder->model().displayText(), "Ctrl+Alt+K");
        EXPECT_TRUE(list.messageLabel()->text().isEmpty());
        EXPECT_TRUE(first->isLive("Cancel Recording")) << "back on after recording";
    }
    xdotool({"key", "ctrl+alt+k"});
    EXPECT_TRUE(waitUntil([&] { return fired == 1; }, 5s)) << "the new combination runs the action";
    xdotool({"key", "alt+d"});
    spinEventLoop(300ms);
    EXPECT_EQ(fired, 1) << "the old combination does nothing";

    // A restart: the registry goes (its grabs with it) and the stored choices are read again.
    first.reset();
    platform::UserDefaults::standard().synchronize();
    platform::UserDefaults::resetStandard();
    auto second = registryOnTheXServer(fired);
    ASSERT_TRUE(second->shortcut("Cancel Recording"));
    EXPECT_EQ(second->shortcut("Cancel Recording")->description(), "Ctrl+Alt+K");
    xdotool({"key", "ctrl+alt+k"});
    EXPECT_TRUE(waitUntil([&] { return fired == 2; }, 5s)) << "still bound after the restart";
}

} // namespace
} // namespace ov::test
