// A custom area and a window recorded through the real overlays, driven by real input on the
// tests' X server; the recorder is the application's own, the upload and the join stand-ins.
#include "recording_ui/road/RoadRecording.h"

#include "foundation/controls/ImageButton.h"
#include "platform/system/MediaProbe.h"
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/RecordingOverlays.h"
#include "recording_ui/ScreenCropperWindow.h"
#include "recording_ui/WindowSelectionView.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class AreaAndWindowRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onXServer()) {
            GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        }
        ASSERT_TRUE(waitForWindowManager());
        root = makeTempDir("ov-area-window");
        harness = std::make_unique<RecordingHarness>(root);
        recordScreenOnly(ScreenRecordingMode::customSize);
        auto env = realScreenEnvironment(*harness);
        overlays.fillHooks(env.ui);
        manager = RecordingManager::create(std::move(env));
        overlays.setManager(manager);
    }

    void TearDown() override {
        manager.reset();
        spinEventLoop(50ms);
        if (!root.empty()) {
            fs::remove_all(root);
        }
    }

    // Records for a moment once the countdown has ended, stops, and answers the video size of
    // the first chunk written; `request` is what was recorded.
    QSize recordAndProbe() {
        EXPECT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
        EXPECT_EQ(overlays.countDownWindow(), nullptr);
        request = manager->request();
        // While recording, the cropper only dims around the area and lets every click through.
        auto* cropper = overlays.screenCropperWindow();
        EXPECT_TRUE(cropper && cropper->screenCropperView()->isPreview() &&
                    cropper->inputMode() == platform::InputMode::passAll);
        spinEventLoop(1200ms); // the length of the recording
        post(NotificationName::startStopRecording, true);
        std::optional<QSize> size;
        const auto probed = [&] {
            std::error_code error;
            for (const auto& entry : fs::recursive_directory_iterator(root / "Library", error)) {
                if (entry.path().extension() != ".mp4") {
                    continue;
                }
                const auto probe = platform::MediaProbe::probe(entry.path());
                if (probe.ok() && probe.firstStream("video")) {
                    size = QSize(probe.firstStream("video")->width, probe.firstStream("video")->height);
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(waitUntil(probed, 30s));
        EXPECT_TRUE(waitUntil([&] { return overlays.screenCropperWindow() == nullptr; }, 5s));
        return size.value_or(QSize());
    }

    fs::path root;
    std::unique_ptr<RecordingHarness> harness;
    RecordingOverlays overlays;
    std::shared_ptr<RecordingManager> manager;
    RecordingRequest request;
};

TEST_F(AreaAndWindowRecordingTest, ACustomAreaDraggedOnTheCropperIsWhatIsRecorded) {
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.screenCropperWindow() != nullptr; }, 5s));
    auto* cropper = overlays.screenCropperWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(cropper));
    spinEventLoop(100ms);

    xdotool({"mousemove", "100", "100", "mousedown", "1"});
    xdotool({"mousemove", "600", "400"});
    xdotool({"mousemove", "1060", "640", "mouseup", "1"});
    auto* panel = cropper->screenCropperView()->postSelectionInfoView();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 5s));
    EXPECT_EQ(cropper->screenCropperView()->dimensionLabel()->text(), "960 x 540");
    auto* button = panel->startRecordingButton();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    ASSERT_TRUE(pointerReaches(*cropper, centre)) << "the start button never took the pointer";
    clickAt(centre);

    const QSize size = recordAndProbe();
    EXPECT_EQ(size, QSize(960, 540));
    EXPECT_EQ(request.captureRect, (platform::PixelRect{100, 100, 960, 540}));
}

TEST_F(AreaAndWindowRecordingTest, AWindowChosenInTheChooserIsRaisedAndRecorded) {
    PreferenceManager::shared().recordingPreferences.screenRecordingMode = ScreenRecordingMode::window;
    ClickTarget recorded(QRect(300, 200, 640, 480));
    recorded.setWindowTitle("Road target");
    recorded.show();
    ClickTarget cover(QRect(500, 300, 640, 480));
    cover.setWindowTitle("Road cover");
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorded));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    ASSERT_TRUE(waitUntil([&] { return stackIndex(cover) > stackIndex(recorded); }, 5s));

    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.chooserWindow() && overlays.chooserWindow()->isVisible(); }, 5s));
    auto* chooser = overlays.chooser();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlays.chooserWindow()));
    EXPECT_EQ(chooser->titleLabel()->text(), "Select Window");
    ASSERT_TRUE(waitUntil([&] { return !chooser->isLoading(); }, 10s));
    int index = -1;
    for (int i = 0; i < chooser->collectionView()->numberOfItems(); ++i) {
        auto* item = static_cast<WindowSelectionViewItem*>(chooser->collectionView()->item(i));
        if (item->textField()->text().endsWith(" - Road target")) {
            index = i;
        }
    }
    ASSERT_GE(index, 0);
    QWidget* item = chooser->collectionView()->item(index);
    const QPoint centre = item->mapToGlobal(item->rect().center());
    // A click that reached the window below would raise that window instead of choosing.
    ASSERT_TRUE(pointerReaches(*overlays.chooserWindow(), centre)) << "the chooser never took the pointer";
    clickAt(centre);

    ASSERT_TRUE(waitUntil([&] { return manager->phase() != RecordingPhase::choosing; }, 5s))
        << "the click at " << centre.x() << "," << centre.y() << " chose nothing; chooser at "
        << overlays.chooserWindow()->geometry().x() << "," << overlays.chooserWindow()->geometry().y();
    ASSERT_NE(manager->phase(), RecordingPhase::idle) << "the chooser closed without a choice";
    ASSERT_TRUE(waitUntil([&] { return stackIndex(recorded) > stackIndex(cover); }, 5s))
        << "stacking places the chosen window at " << stackIndex(recorded) << " and its cover at " << stackIndex(cover)
        << " of " << stackingOrder().size();
    const QSize size = recordAndProbe();
    EXPECT_EQ(size, QSize(640, 480));
    ASSERT_TRUE(request.window);
    EXPECT_EQ(*request.window, xid(recorded));
}

} // namespace
} // namespace ov::test
