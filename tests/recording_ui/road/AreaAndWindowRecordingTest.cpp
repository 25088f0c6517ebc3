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

#include <QGuiApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

#include <fstream>
#include <set>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the application's recorder from overlay to video file with real pointer input, then
// checks what was captured. The fixture wires a RecordingManager to the overlays over a temporary
// folder. Each test starts a recording, picks an area or a window with the mouse, and hands over
// to recordAndProbe, which waits for the recording, stops it and measures the resulting video. The
// recording mode lives in shared preferences, so it has to be set before startRecording. Waits
// poll a condition with a time limit, because the overlays, the window manager and the recorder
// all work asynchronously.
class AreaAndWindowRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!onXServer()) {
            GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        }
        ASSERT_TRUE(waitForWindowManager());
        root = makeTempDir("ov-area-window");
        harness = std::make_unique<RecordingHarness>(root);
        // Custom size is the starting mode; the window tests overwrite it in the shared
        // preferences before they start recording.
        recordScreenOnly(ScreenRecordingMode::customSize);
        auto env = realScreenEnvironment(*harness);
        // The hooks go in before env is moved into the manager, and the overlays get the manager
        // only once it exists, so each side can reach the other.
        overlays.fillHooks(env.ui);
        manager = RecordingManager::create(std::move(env));
        overlays.setManager(manager);
    }

    // Also runs when SetUp skipped or failed: resetting a null manager does nothing, and an empty
    // root means there is no folder to remove. Otherwise the manager goes first and the event loop
    // turns briefly, so the folder is deleted only after its user is gone.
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
        // EXPECT is used throughout because ASSERT needs a function returning void; a failed check
        // is recorded and the method carries on.
        EXPECT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 10s));
        EXPECT_EQ(overlays.countDownWindow(), nullptr);
        // Kept in the fixture while recording is under way, so the tests can compare it after the
        // recording has ended.
        request = manager->request();
        // While recording, the cropper only dims around the area and lets every click through.
        auto* cropper = overlays.screenCropperWindow();
        EXPECT_TRUE(cropper && cropper->screenCropperView()->isPreview() &&
                    cropper->inputMode() == platform::InputMode::passAll);
        spinEventLoop(1200ms); // the length of the recording
        post(NotificationName::startStopRecording, true);
        std::optional<QSize> size;
        // Polled until some .mp4 below Library can be probed and has a video stream; a file that
        // is not readable yet is passed over and tried again on the next poll. The error code
        // makes a missing Library folder an empty range instead of an exception.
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
        // With no video found this is an invalid size of -1 by -1, so the caller's comparison
        // fails instead of an empty optional being read.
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

    // Press, move and release are separate steps, with a stop at 600,400 so the cropper sees
    // movement while the button is held. From 100,100 to 1060,640 the drag spans 1060 - 100 = 960
    // by 640 - 100 = 540, the size expected in the label, the video and the request.
    xdotool({"mousemove", "100", "100", "mousedown", "1"});
    xdotool({"mousemove", "600", "400"});
    xdotool({"mousemove", "1060", "640", "mouseup", "1"});
    auto* panel = cropper->screenCropperView()->postSelectionInfoView();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible(); }, 5s));
    EXPECT_EQ(cropper->screenCropperView()->dimensionLabel()->text(), "960 x 540");
    auto* button = panel->startRecordingButton();
    const QPoint centre = button->mapToGlobal(button->rect().center());
    // Checked before clicking, so a button that is covered or not yet receiving input fails here
    // rather than as a countdown that never starts.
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
    // Overlaps the first window from 500,300 to 940,680, so raising the chosen window is a real
    // change in the stacking.
    ClickTarget cover(QRect(500, 300, 640, 480));
    cover.setWindowTitle("Road cover");
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&recorded));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    // The cover must start on top; otherwise the later check that the chosen window was raised
    // could pass without any raise.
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
        // Only the end of the label is compared, since other text precedes the title. With no
        // match index stays -1 and the assertion below stops the test.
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

    // Leaving the choosing phase is not proof of a choice: closing the chooser also leaves it, but
    // ends in idle, which the next assertion rules out.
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

// The share of the tile's picture, as it is drawn, that is close to `colour`.
double shareOf(WindowSelectionViewItem& item, QColor colour) {
    const QImage image = item.imageView()->grab().toImage();
    // Also keeps the division at the end from having a zero divisor.
    if (image.isNull()) return 0;
    int near = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Nearly opaque pixels count when each channel is less than 24 away. For #22aa55,
            // which is 34,170,85, that accepts red 11 to 57, green 147 to 193 and blue 62 to 108,
            // leaving room for scaling and smoothing.
            if (c.alpha() > 240 && std::abs(c.red() - colour.red()) < 24 && std::abs(c.green() - colour.green()) < 24 &&
                std::abs(c.blue() - colour.blue()) < 24)
                ++near;
        }
    }
    return double(near) / (image.width() * image.height());
}

// A Tk window (wish), which like many X clients does not name its process: the chooser shows its
// picture, and a click on it records it.
TEST_F(AreaAndWindowRecordingTest, ATkWindowThatNamesNoProcessIsPickedAndRecorded) {
    const QString wish = QStandardPaths::findExecutable("wish");
    if (wish.isEmpty()) GTEST_SKIP() << "needs Tk's wish";
    PreferenceManager::shared().recordingPreferences.screenRecordingMode = ScreenRecordingMode::window;
    const auto script = root / "target.tcl";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before wish reads it.
    std::ofstream(script) << "wm title . \"Tk road target\"\n"
                             ". configure -width 640 -height 480 -background \"#22aa55\"\n"
                             "wm geometry . +200+150\n";
    QProcess tk;
    tk.start(wish, {QString::fromStdString(script.string())});
    ASSERT_TRUE(tk.waitForStarted(5000));
    // Runs on every way out, including a failed ASSERT, and before tk is destroyed because it is
    // declared after it.
    const auto stopTk = qScopeGuard([&] {
        tk.kill();
        tk.waitForFinished(5000);
    });
    // A started process does not yet mean a window, so this waits until the window manager's
    // client list holds the title; the chooser is opened only then.
    ASSERT_TRUE(waitUntil(
        [] {
            platform::XConnection x;
            for (auto window : x.cardinals(x.root(), x.atom("_NET_CLIENT_LIST"))) {
                if (x.text(window, x.atom("_NET_WM_NAME")) == "Tk road target") return true;
            }
            return false;
        },
        10s))
        << "the Tk window never showed";

    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return overlays.chooserWindow() && overlays.chooserWindow()->isVisible(); }, 5s));
    auto* chooser = overlays.chooser();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(overlays.chooserWindow()));
    ASSERT_TRUE(waitUntil([&] { return !chooser->isLoading(); }, 10s));
    WindowSelectionViewItem* tile = nullptr;
    std::optional<std::uint32_t> tkWindow;
    // Item i of the collection view is matched with entry i of this list, which supplies the
    // window id and process id that the tile's label does not give.
    const auto& listed = std::get<WindowSelectionView::WindowList>(chooser->displayable()).windows;
    // This process's windows (another test's application may show its own meanwhile: those are listed).
    std::set<std::uint64_t> own;
    for (const QWindow* window : QGuiApplication::allWindows()) {
        // Windows without a platform handle are skipped, because asking for winId would create a
        // native window for them.
        if (window->handle()) own.insert(window->winId());
    }
    for (int i = 0; i < chooser->collectionView()->numberOfItems(); ++i) {
        auto* item = static_cast<WindowSelectionViewItem*>(chooser->collectionView()->item(i));
        // An entry without an id counts as 0, which is no X window's id and so cannot match one in
        // the set.
        EXPECT_FALSE(own.count(listed.at(std::size_t(i)).id.value_or(0))) << "the application's own window";
        if (item->textField()->text().endsWith(" - Tk road target")) {
            tile = item;
            // Copied out here so it can be compared with the recorded window after the chooser has
            // closed.
            tkWindow = listed.at(std::size_t(i)).id;
            EXPECT_FALSE(listed.at(std::size_t(i)).pid) << "Tk names no process";
        }
    }
    ASSERT_TRUE(tile) << "the Tk window is not listed";
    ASSERT_TRUE(tkWindow);
    // Its tile shows its picture, whole and with its proportions.
    const QSize thumbnail = tile->imageView()->pixmap().size() / tile->imageView()->pixmap().devicePixelRatio();
    ASSERT_FALSE(thumbnail.isEmpty()) << "the tile shows no picture";
    // 640 / 480 is about 1.333, so ratios from roughly 1.283 to 1.383 pass; this absorbs rounding
    // to whole pixels but not a stretched or cropped picture.
    EXPECT_NEAR(double(thumbnail.width()) / thumbnail.height(), 640.0 / 480.0, 0.05);
    // The picture is 156 of the box's 184 pixels wide, with rounded corners.
    EXPECT_GT(shareOf(*tile, QColor(0x22, 0xaa, 0x55)), 0.7) << "the tile does not show the window";
    // Saved only when a screenshot folder is set, and before the click, while the chooser is still
    // open.
    if (const auto dir = screenshotDir(); !dir.empty()) {
        overlays.chooserWindow()->grab().save(QString::fromStdString((dir / "chooser-tk-window.png").string()));
    }

    const QPoint centre = tile->mapToGlobal(tile->rect().center());
    ASSERT_TRUE(pointerReaches(*overlays.chooserWindow(), centre)) << "the chooser never took the pointer";
    clickAt(centre);
    ASSERT_TRUE(waitUntil([&] { return manager->phase() != RecordingPhase::choosing; }, 5s))
        << "the click on the Tk window chose nothing";
    ASSERT_NE(manager->phase(), RecordingPhase::idle);
    const QSize size = recordAndProbe();
    EXPECT_EQ(size, QSize(640, 480));
    // Checked before the dereference below, as a request need not hold a window.
    ASSERT_TRUE(request.window);
    EXPECT_EQ(*request.window, *tkWindow);
}

} // namespace
} // namespace ov::test
