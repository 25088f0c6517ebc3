#include "capture/recording/RecordingFakes.h"

#include "foundation/controls/ImageButton.h"
#include "foundation/controls/Screenshots.h"
#include "library/HomeViewController.h"
#include "platform/ui/ViewRegistry.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/RecordingOptionsScreen.h"
#include "recording_ui/RecordingOverlays.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "recording_ui/WindowSelectionView.h"
#include "support/TestSupport.h"

#include <QTest>

#include <fstream>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The overlays given to a recording manager of fakes: what the manager asks of its windows
// reaches the real overlays, and what the overlays ask goes back to that manager.
class RecordingOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDir("ov-overlays");
        harness = std::make_unique<RecordingHarness>(root);
        recordScreenOnly(ScreenRecordingMode::customSize);
        auto env = harness->environment();
        // Every tick of the countdown is seen before the next one.
        env.countdownInterval = 200ms;
        overlays = std::make_unique<RecordingOverlays>();
        overlays->fillHooks(env.ui);
        manager = RecordingManager::create(std::move(env));
        overlays->setManager(manager);
    }

    void TearDown() override {
        overlays.reset();
        manager.reset();
        spinEventLoop(20ms);
        fs::remove_all(root);
    }

    // Drags out a 600 x 400 selection on the open cropper and answers its view.
    CropView& selectArea() {
        EXPECT_TRUE(overlays->screenCropperWindow());
        auto& view = *overlays->screenCropperWindow()->screenCropperView();
        QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, {50, 40});
        QMouseEvent move(QEvent::MouseMove, QPointF(650, 440), view.mapToGlobal(QPointF(650, 440)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, {650, 440});
        return view;
    }

    fs::path root;
    std::unique_ptr<RecordingHarness> harness;
    std::unique_ptr<RecordingOverlays> overlays;
    std::shared_ptr<RecordingManager> manager;
};

TEST_F(RecordingOverlaysTest, TheCroppersStartButtonCountsDownAndRecordsTheArea) {
    manager->startRecording();
    EXPECT_EQ(manager->phase(), RecordingPhase::choosing);
    auto& view = selectArea();
    QTest::mouseClick(view.postSelectionInfoView()->startRecordingButton(), Qt::LeftButton);

    EXPECT_EQ(manager->phase(), RecordingPhase::countdown);
    ASSERT_TRUE(overlays->countDownWindow());
    const auto scale = overlays->screenCropperWindow()->scale();
    EXPECT_EQ(manager->captureRect(),
              (platform::PixelRect{int(50 * scale), int(40 * scale), int(600 * scale), int(400 * scale)}));
    // The cropper turns into the dimming around the recorded area.
    EXPECT_TRUE(view.isPreview());
    EXPECT_EQ(overlays->screenCropperWindow()->inputMode(), platform::InputMode::passAll);

    std::vector<QString> shown{overlays->countDownWindow()->countDownView()->countDownLabel->text()};
    ASSERT_TRUE(waitUntil(
        [&] {
            if (auto* countdown = overlays->countDownWindow()) {
                const QString text = countdown->countDownView()->countDownLabel->text();
                if (text != shown.back()) {
                    shown.push_back(text);
                }
            }
            return manager->isRecordingInProgress();
        },
        5s));
    EXPECT_EQ(shown, (std::vector<QString>{"3", "2", "1"}));
    EXPECT_EQ(overlays->countDownWindow(), nullptr);
}

TEST_F(RecordingOverlaysTest, EscapeOnTheCropperClosesItAndEndsTheArming) {
    manager->startRecording();
    ASSERT_TRUE(overlays->screenCropperWindow());
    overlays->screenCropperWindow()->screenCropperView()->handleModifierEvent(0, 53);
    EXPECT_EQ(overlays->screenCropperWindow(), nullptr);
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
    // A new start opens a new cropper.
    manager->startRecording();
    EXPECT_TRUE(overlays->screenCropperWindow());
}

// Leaving the chooser ends the arming; a recording for a video flow's card goes back to the
// Video Flows window (hidden when the card's recording began) and is no longer the flow's.
TEST_F(RecordingOverlaysTest, TheChooserOpensForAWindowRecordingAndItsBackButtonEndsTheArming) {
    for (const bool fromVideoFlow : {false, true}) {
        SCOPED_TRACE(fromVideoFlow ? "for a video flow" : "from the home window");
        auto& recording = PreferenceManager::shared().recordingPreferences;
        recording.screenRecordingMode = ScreenRecordingMode::window;
        recording.isFromVideoFlow = fromVideoFlow;
        manager->startRecording();
        ASSERT_TRUE(waitUntil([&] { return overlays->chooserWindow() && overlays->chooserWindow()->isVisible(); }, 5s));
        EXPECT_EQ(overlays->chooser()->titleLabel()->text(), "Select Window");
        overlays->chooser()->backButtonClicked();
        EXPECT_FALSE(overlays->chooserWindow()->isVisible());
        EXPECT_EQ(manager->phase(), RecordingPhase::idle);
        EXPECT_EQ(harness->log.count("ui:videoFlows"), fromVideoFlow ? 1 : 0);
        EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isFromVideoFlow);
    }
}

// With a home screen, the chooser opens inside it (its `windowSelection` state) and no window of
// its own appears; leaving it shows the options panel again. The home screen is the options
// panel's delegate. Without a home screen the chooser has its own window again.
TEST_F(RecordingOverlaysTest, TheChooserOpensInsideTheHomeScreen) {
    platform::ViewRegistry::shared().registerFactory(
        "RecordingOptionsView", [] { return new RecordingOptionsScreen(RecordingOptionsServices{}); });
    HomeViewController::Environment environment;
    environment.startBackgroundWork = false;
    auto home = std::make_unique<HomeViewController>(environment, nullptr);
    home->resize(420, 520);
    home->show();
    auto* panel = home->recordingOptionsView()->findChild<RecordingOptionsView*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->delegate, static_cast<RecordingOptionsViewDelegate*>(home.get()));

    PreferenceManager::shared().recordingPreferences.screenRecordingMode = ScreenRecordingMode::window;
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return home->model().state() == ContainerViewState::windowSelection; }, 5s));
    auto* chooser = home->windowsSelectionView();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(overlays->chooser(), chooser);
    EXPECT_TRUE(home->isAncestorOf(chooser));
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_FALSE(home->recordingOptionsView()->isVisible());
    EXPECT_EQ(chooser->titleLabel()->text(), "Select Window");
    EXPECT_EQ(overlays->chooserWindow(), nullptr) << "no window of its own";
    EXPECT_TRUE(waitUntil([&] { return !chooser->isLoading(); }, 5s));
    saveScreenshot(*home, "home-chooser");

    chooser->backButtonClicked();
    EXPECT_EQ(home->model().state(), ContainerViewState::recordingOptions);
    EXPECT_FALSE(chooser->isVisible());
    EXPECT_TRUE(home->recordingOptionsView()->isVisible());
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);

    // Several displays (the start hot key): the displays, in the home screen again.
    post(NotificationName::showMultiDisplayScreen);
    ASSERT_TRUE(waitUntil([&] { return home->model().state() == ContainerViewState::windowSelection; }, 5s));
    EXPECT_EQ(chooser->titleLabel()->text(), "Select Display");
    chooser->backButtonClicked();

    home.reset();
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays->chooserWindow() && overlays->chooserWindow()->isVisible(); }, 5s));
    overlays->chooser()->backButtonClicked();
    platform::ViewRegistry::shared().registerFactory("RecordingOptionsView", []() -> QWidget* { return nullptr; });
}

// A card of a video flow records through the ordinary road with the flow's flag set and its
// window hidden. Every road that ends before anything is recorded gives the flag up and brings
// the Video Flows window back instead of the main window; from the home window nothing changes.
TEST_F(RecordingOverlaysTest, EveryRoadThatEndsBeforeARecordingLeavesTheVideoFlow) {
    struct Exit {
        const char* name;
        std::function<void()> prepare; // the preferences of the recording
        std::function<void()> leave;   // starts it and leaves it
    };
    auto startAndLeaveTheCropper = [this] {
        manager->startRecording();
        ASSERT_TRUE(overlays->screenCropperWindow());
        overlays->screenCropperWindow()->screenCropperView()->handleModifierEvent(0, 53); // Escape
    };
    const std::vector<Exit> exits = {
        {"Escape in the area cropper", [] { recordScreenOnly(ScreenRecordingMode::customSize); },
         startAndLeaveTheCropper},
        {"Back in the window chooser", [] { recordScreenOnly(ScreenRecordingMode::window); },
         [this] {
             manager->startRecording();
             ASSERT_TRUE(
                 waitUntil([&] { return overlays->chooserWindow() && overlays->chooserWindow()->isVisible(); }, 5s));
             overlays->chooser()->backButtonClicked();
         }},
        {"the camera bubble closed before its record button",
         [] {
             recordScreenOnly(ScreenRecordingMode::fullScreen);
             auto& recording = PreferenceManager::shared().recordingPreferences;
             recording.isScreenRecordingEnabled = false;
             recording.isCamEnabled = true;
         },
         [this] {
             manager->startRecording();
             ASSERT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
             ASSERT_TRUE(overlays->webcamWindow());
             overlays->webcamWindow()->webcamView()->closeButtonClicked();
         }},
        {"\"No\" to the low-storage alert", [] { recordScreenOnly(ScreenRecordingMode::fullScreen); },
         [this] {
             harness->freeBytes = std::uintmax_t(512) << 20;
             harness->alertAnswers = {RecordingAlert::secondButton};
             manager->startRecording();
             EXPECT_TRUE(harness->log.contains("alert:Insufficient Storage Space"));
         }},
        {"a start that fails (no recording folder)", [] { recordScreenOnly(ScreenRecordingMode::fullScreen); },
         [this] {
             // The folder the recordings go in cannot be made: a file stands in its way.
             std::ofstream(root / "Library") << "in the way";
             manager->startRecording();
         }},
        {"a stop in the countdown", [] { recordScreenOnly(ScreenRecordingMode::fullScreen); },
         [this] {
             manager->startRecording();
             ASSERT_EQ(manager->phase(), RecordingPhase::countdown);
             post(NotificationName::startStopRecording, true);
         }},
    };
    PostedNotifications posted(harness->log);
    for (const auto& exit : exits) {
        for (const bool fromVideoFlow : {true, false}) {
            SCOPED_TRACE(std::string(exit.name) + (fromVideoFlow ? ", for a video flow's card" : ", from home"));
            fs::remove_all(root / "Library");
            harness->freeBytes = std::uintmax_t(50) << 30;
            exit.prepare();
            auto& preferences = PreferenceManager::shared();
            preferences.recordingPreferences.isFromVideoFlow = fromVideoFlow;
            preferences.saveRecordingPreferences(preferences.recordingPreferences);
            harness->log.clear();
            ASSERT_NO_FATAL_FAILURE(exit.leave());
            ASSERT_TRUE(waitUntil([&] { return manager->phase() == RecordingPhase::idle; }, 5s));
            spinEventLoop(50ms); // what the road posts later
            EXPECT_FALSE(preferences.recordingPreferences.isFromVideoFlow);
            preferences.waitForPendingSaves();
            preferences.reload();
            EXPECT_FALSE(preferences.recordingPreferences.isFromVideoFlow) << "stored too";
            EXPECT_EQ(harness->log.count("ui:videoFlows"), fromVideoFlow ? 1 : 0);
            if (fromVideoFlow) {
                EXPECT_FALSE(harness->log.contains("post:show main window"));
            }
        }
    }

    // Quitting while a card's recording waits in the cropper: the flag goes, no window comes.
    recordScreenOnly(ScreenRecordingMode::customSize);
    auto& preferences = PreferenceManager::shared();
    preferences.recordingPreferences.isFromVideoFlow = true;
    harness->log.clear();
    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::choosing);
    manager->stopForTermination();
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
    EXPECT_FALSE(preferences.recordingPreferences.isFromVideoFlow);
    EXPECT_EQ(harness->log.count("ui:videoFlows"), 0);
}

} // namespace
} // namespace ov::test
