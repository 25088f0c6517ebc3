#include "app/NSMainWindow.h"
#include "app/ShellServices.h"
#include "app/WindowManager.h"
#include "capture/RecordingAlerts.h"
#include "foundation/NotificationNames.h"
#include "foundation/WindowSizes.h"
#include "platform/ui/Alert.h"
#include "platform/ui/WindowStacking.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The drawing layer as a plain window.
class FakeSketch final : public QWidget, public Sketchable {
public:
    Style style() const override { return style_; }
    void setStyle(Style style) override {
        style_ = style;
        platform::setIgnoresMouseEvents(this, false);
    }
    void clearDrawing() override { ++clears; }

    int clears = 0;

private:
    Style style_ = Style::pen;
};

// The window manager with a factory for every role that counts what it made and keeps the
// arguments of the last show.
class WindowManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        WindowManager::resetShared();
        ShellServices::shared() = {};
        ShellServices::shared().setShortcutEnabled = [this](const std::string& name, bool on) { shortcuts[name] = on; };
        for (WindowRole role :
             {WindowRole::about, WindowRole::preference, WindowRole::onboarding, WindowRole::videoFlows,
              WindowRole::preview, WindowRole::webcam, WindowRole::markupTool, WindowRole::screenCropper,
              WindowRole::countDown, WindowRole::mouseEmphasis, WindowRole::torch, WindowRole::sketch}) {
            windows().registerWindow(role, [this, role](const std::any& arguments) -> QWidget* {
                ++made[role];
                lastArguments[role] = arguments;
                if (role == WindowRole::sketch) return new FakeSketch;
                return new QWidget;
            });
        }
    }
    void TearDown() override {
        WindowManager::resetShared();
        ShellServices::shared() = {};
    }

    static WindowManager& windows() { return WindowManager::shared(); }
    // Windows that close go at the next turn of the main event loop.
    static bool gone(const QPointer<QWidget>& window) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    }
    static bool isShown(WindowRole role) { return windows().window(role) && windows().window(role)->isVisible(); }

    std::map<WindowRole, int> made;
    std::map<WindowRole, std::any> lastArguments;
    std::map<std::string, bool> shortcuts;
};

// "Show" twice gives one window. A window that was hidden, not closed, stays in its slot: the
// ordinary windows come back to the front, while a second request for an overlay of the
// recording is ignored. A window the user closes empties its slot.
TEST_F(WindowManagerTest, ShowingARoleTwiceGivesOneWindow) {
    struct Case {
        WindowRole role;
        std::function<void()> show;
        bool hiddenComesBack;
    };
    const std::vector<Case> cases = {
        {WindowRole::preference, [] { windows().showPreferenceWindow(); }, true},
        {WindowRole::about, [] { windows().showAboutWindow(); }, true},
        {WindowRole::onboarding, [] { windows().showOnboardingWindow({PrivacyPermission::camera}); }, true},
        {WindowRole::videoFlows, [] { windows().showVideoFlowsWindow(); }, true},
        {WindowRole::webcam,
         [] {
             windows().showWebcamWindow({std::nullopt, true, {}});
         },
         false},
        {WindowRole::markupTool,
         [] {
             windows().showMarkupToolWindow({std::nullopt, true});
         },
         false},
        {WindowRole::screenCropper, [] { windows().showScreenCropperWindow({}); }, false},
        {WindowRole::countDown, [] { windows().showCountdownWindow(std::nullopt); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(windowRoleName(c.role));
        c.show();
        QPointer<QWidget> first = windows().window(c.role);
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        c.show();
        EXPECT_EQ(made[c.role], 1);
        EXPECT_EQ(windows().window(c.role), first.data());

        first->hide();
        c.show();
        EXPECT_EQ(made[c.role], 1);
        EXPECT_EQ(windows().window(c.role), first.data());
        EXPECT_EQ(first->isVisible(), c.hiddenComesBack);

        first->close();
        EXPECT_TRUE(gone(first));
        EXPECT_EQ(windows().window(c.role), nullptr);
        c.show();
        EXPECT_EQ(made[c.role], 2);
        windows().closeWindow(c.role);
        EXPECT_EQ(windows().window(c.role), nullptr);
    }
    // What the onboarding window is made with.
    EXPECT_EQ(std::any_cast<std::vector<PrivacyPermission>>(lastArguments[WindowRole::onboarding]),
              std::vector<PrivacyPermission>{PrivacyPermission::camera});
}

// The Video Flows window: the one there is comes to the front; with none, an open Preferences
// window comes to the front instead and none is made; else a new one.
TEST_F(WindowManagerTest, TheVideoFlowsWindowGivesWayToOpenPreferences) {
    windows().showPreferenceWindow();
    QPointer<QWidget> preferences = windows().window(WindowRole::preference);
    ASSERT_TRUE(preferences);
    preferences->hide();
    windows().showVideoFlowsWindow();
    EXPECT_EQ(made[WindowRole::videoFlows], 0);
    EXPECT_EQ(windows().window(WindowRole::videoFlows), nullptr);
    EXPECT_TRUE(preferences->isVisible()) << "the Preferences came to the front";

    preferences->close();
    ASSERT_TRUE(gone(preferences));
    windows().showVideoFlowsWindow();
    EXPECT_EQ(made[WindowRole::videoFlows], 1);
    ASSERT_TRUE(isShown(WindowRole::videoFlows));

    // A Video Flows window already there comes to the front whatever else is open.
    windows().showPreferenceWindow();
    windows().window(WindowRole::videoFlows)->hide();
    windows().showVideoFlowsWindow();
    EXPECT_EQ(made[WindowRole::videoFlows], 1);
    EXPECT_TRUE(isShown(WindowRole::videoFlows));
}

TEST_F(WindowManagerTest, APreviewReplacesTheOneShown) {
    PreviewWindowArguments arguments;
    arguments.videoURL = "file:///a.mp4";
    arguments.assetID = 1;
    windows().showPreviewWindow(arguments);
    QPointer<QWidget> first = windows().window(WindowRole::preview);
    arguments.videoURL = "file:///b.mp4";
    arguments.assetID = 2;
    windows().showPreviewWindow(arguments);
    EXPECT_TRUE(gone(first)) << "the first preview window closed";
    EXPECT_EQ(made[WindowRole::preview], 2);
    EXPECT_EQ(std::any_cast<PreviewWindowArguments>(lastArguments[WindowRole::preview]).assetID, 2);

    Video video;
    windows().showMailWindow(video);
    EXPECT_EQ(made[WindowRole::preview], 3);
    EXPECT_TRUE(std::any_cast<MailWindowArguments>(&lastArguments[WindowRole::preview]));
}

TEST_F(WindowManagerTest, AboutWindowFloatsAboveTheMainWindow) {
    windows().showAboutWindow();
    QWidget* about = windows().window(WindowRole::about);
    ASSERT_TRUE(about);
    EXPECT_EQ(about->windowTitle(), "About");
    EXPECT_EQ(platform::windowLevel(about), 104);
    EXPECT_EQ(platform::windowLevel(&windows().mainWindow()), 103);
}

// The recording manager's alerts reach the user: their texts and buttons, Escape answering the
// button that changes nothing, and a place above every floating window shown (the overlays' alert
// level for those raised over a recording, else just above the About window shown here).
TEST_F(WindowManagerTest, RecordingAlertsAreShownAboveTheFloatingWindows) {
    RecordingUiHooks hooks;
    windows().fillRecordingHooks(hooks);
    ASSERT_TRUE(hooks.runAlert);
    windows().showAboutWindow();
    struct Case {
        std::string name;
        RecordingAlert alert;
        int escapeAnswer;
        int level;
    };
    const std::vector<Case> cases = {
        {"cancel the recording", RecordingAlerts::cancel(), RecordingAlert::secondButton, 2000},
        {"offline at the stop", RecordingAlerts::offline("/home/u/Videos/a.mp4"), RecordingAlert::firstButton, 2000},
        {"upload failed", RecordingAlerts::uploadFailed("/home/u/Videos/a.mp4"), RecordingAlert::firstButton, 2000},
        {"recording error", RecordingAlerts::recordingError("The disk is full", "Nothing more could be written", ""),
         RecordingAlert::firstButton, 105},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList texts, buttons;
        int level = -1;
        platform::Alert::onShownForTesting = [&](QMessageBox& box) {
            texts = {box.text(), box.informativeText()};
            for (const QAbstractButton* button : box.buttons()) buttons.push_back(button->text());
            level = platform::windowLevel(&box);
            QTest::keyClick(&box, Qt::Key_Escape);
        };
        EXPECT_EQ(hooks.runAlert(c.alert), c.escapeAnswer);
        EXPECT_EQ(texts, (QStringList{QString::fromStdString(c.alert.messageText),
                                      QString::fromStdString(c.alert.informativeText)}));
        QStringList expected;
        for (const auto& title : c.alert.buttons) expected.push_back(QString::fromStdString(title));
        buttons.sort();
        expected.sort();
        EXPECT_EQ(buttons, expected);
        EXPECT_EQ(level, c.level);
    }
    platform::Alert::onShownForTesting = nullptr;
}

TEST_F(WindowManagerTest, EmphasisAndTorchToggleAndExcludeEachOther) {
    post(NotificationName::torchWindow);
    EXPECT_TRUE(isShown(WindowRole::torch));
    post(NotificationName::mouseEmphasisWindow);
    EXPECT_TRUE(isShown(WindowRole::mouseEmphasis));
    EXPECT_EQ(windows().window(WindowRole::torch), nullptr) << "the torch closes at the first";
    post(NotificationName::mouseEmphasisWindow);
    EXPECT_EQ(windows().window(WindowRole::mouseEmphasis), nullptr);
    EXPECT_EQ(made[WindowRole::mouseEmphasis], 1);

    // "resetDraw" without a drawing layer: only the torch closes.
    post(NotificationName::torchWindow);
    post(NotificationName::resetDraw);
    EXPECT_EQ(windows().window(WindowRole::torch), nullptr);
    EXPECT_EQ(windows().window(WindowRole::sketch), nullptr);
}

TEST_F(WindowManagerTest, DrawingTogglesBetweenDrawingAndClickingThrough) {
    const std::vector<std::string> drawingKeys = ShortcutName::drawing;
    auto drawingKeysOn = [&](bool on) {
        for (const auto& name : drawingKeys) {
            if (shortcuts[name] != on) return false;
        }
        return true;
    };
    post(NotificationName::mouseEmphasisWindow);
    post(NotificationName::sketchWindow);
    auto* sketch = dynamic_cast<FakeSketch*>(windows().sketch());
    ASSERT_TRUE(sketch);
    EXPECT_EQ(windows().window(WindowRole::mouseEmphasis), nullptr);
    EXPECT_EQ(sketch->style(), Sketchable::Style::pen);
    EXPECT_FALSE(platform::ignoresMouseEvents(sketch));
    EXPECT_TRUE(drawingKeysOn(true));

    // Again while drawing with the pen: clicks pass through, the drawing keys go off.
    post(NotificationName::sketchWindow);
    EXPECT_TRUE(platform::ignoresMouseEvents(sketch));
    EXPECT_TRUE(drawingKeysOn(false));
    // Again: drawing resumes in the same window.
    post(NotificationName::sketchWindow);
    EXPECT_FALSE(platform::ignoresMouseEvents(sketch));
    EXPECT_TRUE(drawingKeysOn(true));

    // The eraser while drawing with the pen: still drawing, now erasing.
    post(NotificationName::eraser);
    EXPECT_EQ(sketch->style(), Sketchable::Style::eraser);
    EXPECT_FALSE(platform::ignoresMouseEvents(sketch));
    EXPECT_EQ(made[WindowRole::sketch], 1);

    post(NotificationName::resetDraw);
    EXPECT_EQ(sketch->clears, 1);

    // The recording ends: every overlay goes.
    windows().showWebcamWindow({});
    windows().closeOverlayWindows();
    EXPECT_EQ(windows().sketch(), nullptr);
    EXPECT_EQ(windows().window(WindowRole::webcam), nullptr);
}

// The recording options panel's resizeWindow places the main window again
// (`positionMainWindow`): it keeps exactly the standard size, whatever size its screen had.
TEST_F(WindowManagerTest, PlacingTheMainWindowAgainKeepsItsStandardSize) {
    windows().toggleMainWindow();
    NSMainWindow& main = windows().mainWindow();
    auto* screen = new QWidget;
    screen->resize(650, 650);
    main.setContentView(screen);
    windows().positionMainWindow();
    EXPECT_EQ(main.size(), QSize(mainWindowSize.width, mainWindowSize.height));
    EXPECT_EQ(screen->size(), QSize(mainWindowSize.width, mainWindowSize.height - 11)) << "under the arrow";
}

TEST_F(WindowManagerTest, TheMainWindowTogglesAndIsKeptWhenHidden) {
    NSMainWindow* main = &windows().mainWindow();
    EXPECT_FALSE(windows().isMainWindowVisible());
    windows().toggleMainWindow();
    EXPECT_TRUE(windows().isMainWindowVisible());
    EXPECT_EQ(main->size(), QSize(420, 520));
    // Once it is on the screen, a toggle hides it (before, it shows it: see MainWindowOnScreenTest).
    ASSERT_TRUE(waitUntil([&] { return main->windowHandle() && main->windowHandle()->isExposed(); }));
    windows().toggleMainWindow();
    EXPECT_FALSE(windows().isMainWindowVisible());
    EXPECT_EQ(&windows().mainWindow(), main);

    // The cropper and onboarding put it away.
    windows().toggleMainWindow();
    windows().showScreenCropperWindow({});
    EXPECT_FALSE(windows().isMainWindowVisible());
    windows().toggleMainWindow();
    windows().showOnboardingWindow({});
    EXPECT_FALSE(windows().isMainWindowVisible());
}

} // namespace
} // namespace ov::test
