/*
 * Opens real webcam windows on the primary screen and checks geometry, pointer input, look and
 * posted notifications. One camera session that delivers a test picture serves the whole suite,
 * and SetUp() puts the shared preferences back to their defaults before each test. open() builds a
 * window either as a bubble over the full screen or as the smaller camera window of a recording
 * without the screen. The tests then click, drag or post, and read the outcome from the view, the
 * window's input region and observers on the notification center.
 */
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/Screenshots.h"
#include "platform/media/CaptureDevice.h"
#include "recording_ui/TimerView.h"
#include "recording_ui/WebcamWindow.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// Pictures are taken over a grey desktop, as the see-through window shows.
const QColor webcamDesktop(0x6a, 0x7f, 0x96);

class WebcamWindowTest : public ::testing::Test {
protected:
    // Built once for the suite and lent to each window as a plain pointer, so the windows must be
    // gone before TearDownTestSuite().
    static void SetUpTestSuite() {
        camera = std::make_unique<CameraPreviewSession>(platform::CaptureDevice::testPicture(640, 360, 15));
    }
    static void TearDownTestSuite() {
        // Stop first, then let the session's queue run dry, then destroy: work still queued could
        // otherwise reach a session that no longer exists.
        camera->stop();
        camera->waitForSessionQueue();
        camera.reset();
    }
    void SetUp() override {
        // A reference into the shared manager, so the assignment below resets the preferences the
        // window reads.
        auto& recording = PreferenceManager::shared().recordingPreferences;
        recording = RecordingPreferences{};
        PreferenceManager::shared().advancedPreferences = AdvancedPreferences{};
        screen = QGuiApplication::primaryScreen()->geometry();
    }

    // The caller owns the window. bubble goes both into the preference and into configure(), so
    // the two agree; false gives the camera window, where ratio sets the width.
    std::unique_ptr<WebcamWindow> open(WebcamPosition position, WebcamSize size, bool bubble, bool centre = false,
                                       AspectRatio ratio = AspectRatio::_16x9) {
        // Set before make(), so the window finds the right mode from its construction on.
        PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled = bubble;
        std::unique_ptr<WebcamWindow> window(WebcamWindow::make(std::nullopt, camera.get()));
        window->configure(position, size, bubble, centre, ratio);
        window->show();
        return window;
    }

    // Frames arrive some time after show(). False means none came within ten seconds, so callers
    // assert on it before they take a picture.
    static bool showsFrames(WebcamWindow& window) {
        return waitUntil([&] { return !window.webcamView()->previewLayer()->currentImage().isNull(); }, 10s);
    }

    static inline std::unique_ptr<CameraPreviewSession> camera;
    QRect screen;
};

TEST_F(WebcamWindowTest, TheBubbleSitsInItsCornerAndOnlyItTakesThePointer) {
    // Indexed by rawValue(position), so the order must follow the enum's values.
    const char* names[] = {"bottom-left", "top-left", "top-right", "bottom-right"};
    for (WebcamSize size : allWebcamSizes) {
        for (WebcamPosition position : allWebcamPositions) {
            auto window = open(position, size, true);
            const int side = int(WebcamPlacement::side(size));
            SCOPED_TRACE(testing::Message() << side << " at " << names[rawValue(position)]);
            EXPECT_EQ(window->geometry(), screen);
            EXPECT_EQ(window->level(), platform::WindowLevel::clearOverlay);
            QRect expected(0, 0, side, side);
            const bool left = position == WebcamPosition::bottomLeft || position == WebcamPosition::topLeft;
            const bool top = position == WebcamPosition::topLeft || position == WebcamPosition::topRight;
            // The right and bottom edges need the side taken off as well: on a screen 1440 wide a
            // bubble of 200 starts at 1440 - 200 - 30 = 1210.
            expected.moveLeft(left ? 30 : screen.width() - side - 30);
            expected.moveTop(top ? 30 : screen.height() - side - 30);
            auto* view = window->webcamView();
            EXPECT_EQ(view->geometry(), expected);
            EXPECT_EQ(view->cornerRadius(), side / 2.0);
            EXPECT_FALSE(view->previewLayer()->isMirrored()) << "a bubble is not a mirror image";
            // The window covers the screen, so clicks must fall through it everywhere but on the
            // region read below.
            EXPECT_EQ(window->inputMode(), platform::InputMode::passAllBut);
            const QRegion region = platform::inputRegion(window.get());
            EXPECT_TRUE(region.contains(expected.center()));
            // The region is round, not the view's square: for a side of 200 this point is about
            // 137 from the centre, beyond the radius of 100.
            EXPECT_FALSE(region.contains(expected.topLeft() + QPoint(3, 3))) << "outside the circle";
            EXPECT_FALSE(region.contains(screen.center()));
            // Waiting for a frame takes time, so pictures are made of the medium size in each
            // corner and of each size at the bottom right.
            if (position == WebcamPosition::bottomRight || size == WebcamSize::medium) {
                ASSERT_TRUE(showsFrames(*window));
                saveScreenshot(*window, "webcam-bubble-" + displayText(size) + "-" + names[rawValue(position)],
                               webcamDesktop);
            }
        }
    }
}

// Without a camera the bubble says so (a crossed-out camera and "No camera" on grey), instead of
// a black circle.
TEST_F(WebcamWindowTest, WithoutACameraTheBubbleSaysSo) {
    // A session of its own with no device; the shared one has a test picture and would never reach
    // this state.
    CameraPreviewSession none(std::nullopt);
    PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled = true;
    std::unique_ptr<WebcamWindow> window(WebcamWindow::make(std::nullopt, &none));
    window->configure(WebcamPosition::bottomRight, WebcamSize::medium, true, false, AspectRatio::_16x9);
    window->show();
    auto* preview = window->webcamView()->previewLayer();
    // The missing camera is noticed some time after show(), so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return preview->showsNoCamera(); }, 10s));
    const QImage shown = preview->grab().toImage();
    // Half way across and a quarter down lies inside the circle: for 250 that is about 62 above
    // the centre, with a radius of 125. The image's own size is used, so a scaled screen makes no
    // difference.
    const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 4);
    EXPECT_GT(middle.lightness(), 40) << "not the black of a camera that shows nothing";
    saveScreenshot(*window, "webcam-bubble-no-camera", webcamDesktop);
    // The window borrows the session, so it goes first. Then the queue is drained before none
    // leaves scope.
    window.reset();
    none.waitForSessionQueue();
}

TEST_F(WebcamWindowTest, CentreModeDimsUntilTheBackdropIsClicked) {
    auto window = open(WebcamPosition::topRight, WebcamSize::medium, true, true);
    auto* view = window->webcamView();
    QRect centred(0, 0, 350, 350);
    centred.moveCenter(QRect(QPoint(), screen.size()).center());
    EXPECT_EQ(view->geometry().size(), QSize(350, 350));
    // QRect::center() rounds down to whole pixels, so two ways of centring may differ by one.
    EXPECT_LE((view->geometry().center() - centred.center()).manhattanLength(), 1);
    // The colour is optional and empty without a backdrop, so this must hold before it is
    // dereferenced.
    ASSERT_TRUE(window->containerView()->backdropColor());
    // black() is the CMYK black part, where 255 is full black.
    EXPECT_EQ(window->containerView()->backdropColor()->black(), 255);
    // QColor keeps alpha as an integer, so 0.7 comes back slightly off.
    EXPECT_NEAR(window->containerView()->backdropColor()->alphaF(), 0.7, 0.001);
    EXPECT_EQ(window->inputMode(), platform::InputMode::takeAll) << "the backdrop takes the click that ends it";
    ASSERT_TRUE(showsFrames(*window));
    saveScreenshot(*window, "webcam-bubble-centre", webcamDesktop);

    // A press on the bubble is the bubble's; the backdrop stays.
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, view->rect().center());
    EXPECT_TRUE(window->containerView()->backdropColor());
    // Near the top left corner of the window, well away from the centred bubble.
    QTest::mouseClick(window->containerView(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
    EXPECT_FALSE(window->containerView()->backdropColor());
    // Back at the top right in the configured size: 250 and the margin of 30 make 280.
    EXPECT_EQ(view->geometry(), QRect(screen.width() - 280, 30, 250, 250));
    EXPECT_EQ(window->inputMode(), platform::InputMode::passAllBut);
}

TEST_F(WebcamWindowTest, DraggingTheBubbleStopsFlushWithTheTopAnd5FromTheOtherEdges) {
    auto window = open(WebcamPosition::bottomLeft, WebcamSize::small, true);
    auto* view = window->webcamView();
    // Presses at the bubble's centre, moves by the given distance and releases. Each drag starts
    // where the last one left the bubble.
    const auto drag = [&](QPoint by) {
        const QPoint from = view->rect().center();
        QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
        const QPoint to = from + by;
        // A move has no button of its own, hence NoButton, with the held left button in the next
        // argument. The three positions are the same point in the view, the window and on the
        // screen, worked out before the view moves.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapTo(window.get(), to)),
                         QPointF(view->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
        QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
    };
    drag({300, -200});
    // The bubble started at left 30 and top height - 230. Widget y runs down, so -200 lifts it.
    EXPECT_EQ(view->geometry().topLeft(), QPoint(330, screen.height() - 230 - 200));
    EXPECT_TRUE(platform::inputRegion(window.get()).contains(view->geometry().center())) << "the region follows";
    drag({0, -5000});
    // No gap is kept at the top, unlike the other three edges.
    EXPECT_EQ(view->geometry().top(), 0);
    drag({-5000, 5000});
    EXPECT_EQ(view->geometry().topLeft(), QPoint(5, screen.height() - 200 - 5));
    drag({5000, 0});
    // right() is left + width - 1 for a QRect, so 1 is added to get the true edge.
    EXPECT_EQ(view->geometry().right() + 1, screen.width() - 5);
}

TEST_F(WebcamWindowTest, TheCameraWindowOfACameraOnlyRecording) {
    auto window = open(WebcamPosition::topRight, WebcamSize::medium, false, false, AspectRatio::_4x3);
    auto* view = window->webcamView();
    // The height is 720, and 4:3 makes the width 960.
    EXPECT_EQ(window->size(), QSize(960, 720));
    EXPECT_EQ(window->geometry().center(), screen.center());
    EXPECT_EQ(view->geometry(), QRect(0, 0, 960, 720));
    // Slightly rounded corners, where the bubble has half its side.
    EXPECT_EQ(view->cornerRadius(), 10);
    // Unlike the bubble, this window shows the user as a mirror does.
    EXPECT_TRUE(view->previewLayer()->isMirrored());
    EXPECT_EQ(window->inputMode(), platform::InputMode::takeAll);
    ASSERT_TRUE(view->startRecordingButton() && view->closeButton() && view->stackView());
    EXPECT_TRUE(view->startRecordingButton()->isVisible());
    EXPECT_TRUE(view->closeButton()->isVisible());
    EXPECT_FALSE(view->stackView()->isVisible()) << "the bar waits for the recording";
    // In the top right corner: 960 - 30 = 930.
    EXPECT_EQ(view->closeButton()->geometry(), QRect(930, 0, 30, 30));
    // The left edge is 10 right of the centre, 480 + 10, and the lower edge 23 above the bottom.
    EXPECT_EQ(view->buttonView()->geometry(), QRect(490, 720 - 23 - 54, 54, 54));
    ASSERT_TRUE(showsFrames(*window));
    saveScreenshot(*window, "webcam-camera-window", webcamDesktop);

    std::vector<std::any> starts;
    // With ObserverQueue::posting the observer runs within the post, so starts can be read
    // straight after the click. The lambda refers to locals, so the token is removed before the
    // test ends.
    const auto token = platform::NotificationCenter::defaultCenter().addObserver(
        NotificationName::startStopRecording.text(), ObserverQueue::posting,
        [&](const Notification& n) { starts.push_back(n.object); });
    QTest::mouseClick(view->startRecordingButton(), Qt::LeftButton);
    ASSERT_EQ(starts.size(), 1u);
    // False goes with a start; the stop button of the bar posts true under the same name.
    EXPECT_EQ(std::any_cast<bool>(starts[0]), false);
    EXPECT_FALSE(view->closeButton()->isVisible());
    EXPECT_TRUE(view->stackView()->isVisible());
    // The running time left of the bar: its right edge 20 left of the centre, 30 above the bottom.
    ASSERT_TRUE(view->timerView());
    EXPECT_TRUE(view->timerView()->isVisible());
    EXPECT_EQ(view->timerView()->geometry(), QRect(480 - 20 - 100, 720 - 30 - 40, 100, 40));
    // The bar begins 5 right of the badge, whose right edge is at 460.
    EXPECT_EQ(view->stackView()->geometry().left(), 480 - 20 + 5);
    post(NotificationName::timerUpdate, 61.0);
    // The value is in seconds. The label may change a little after the post, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return view->timerView()->timerLabel()->text() == "00:01:01"; }, 5s));
    saveScreenshot(*window, "webcam-camera-window-recording", webcamDesktop);
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(WebcamWindowTest, TheBubbleShowsNoTimeAndTheCameraWindowNoneWithTheTimerOff) {
    auto bubble = open(WebcamPosition::bottomLeft, WebcamSize::medium, true);
    ASSERT_TRUE(bubble->webcamView()->timerView());
    EXPECT_FALSE(bubble->webcamView()->timerView()->isVisible()) << "the bubble has no badge";
    // Changed before the second window opens, because the timer view is made or left out as the
    // window is built. The bubble above has one but hides it.
    PreferenceManager::shared().advancedPreferences.showTimer = false;
    auto window = open(WebcamPosition::topRight, WebcamSize::medium, false, false, AspectRatio::_4x3);
    EXPECT_FALSE(window->webcamView()->timerView());
    ASSERT_TRUE(window->webcamView()->stackView());
    // The bar is 120 wide and starts at 420 here, where with the timer it starts at 465.
    EXPECT_EQ(window->webcamView()->stackView()->geometry().left(), (960 - 120) / 2) << "the bar alone is centred";
}

TEST_F(WebcamWindowTest, TheBarPausesResumesStopsAndCancels) {
    auto window = open(WebcamPosition::bottomLeft, WebcamSize::medium, false);
    auto* view = window->webcamView();
    // Brings up the bar. The observers are added after this click, so its own start post is not
    // among those counted.
    QTest::mouseClick(view->startRecordingButton(), Qt::LeftButton);
    std::vector<std::pair<std::string, std::any>> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens;
    for (const auto& name : {NotificationName::startStopRecording.text(), NotificationName::cancelRecording.text()}) {
        // name is copied into the lambda, since the loop variable ends before the buttons are
        // clicked.
        tokens.push_back(center.addObserver(name, ObserverQueue::posting,
                                            [&, name](const Notification& n) { posted.emplace_back(name, n.object); }));
    }
    // Pause twice: "play" then "pause", one post each (the recording manager toggles).
    int pauses = 0;
    tokens.push_back(
        center.addObserver(NotificationName::pauseOrResumeRecording, ObserverQueue::posting, [&] { ++pauses; }));
    // The bar holds stop at 0, pause at 1 and cancel at 2. The image is kept to show that the
    // button changes with the state.
    const QImage pauseImage = view->barButtons()[1]->image();
    QTest::mouseClick(view->barButtons()[1], Qt::LeftButton);
    EXPECT_TRUE(view->isPaused());
    EXPECT_NE(view->barButtons()[1]->image(), pauseImage);
    QTest::mouseClick(view->barButtons()[1], Qt::LeftButton);
    EXPECT_FALSE(view->isPaused());
    EXPECT_EQ(pauses, 2);

    // Cancel is clicked before stop, and the posts must arrive in that order.
    QTest::mouseClick(view->barButtons()[2], Qt::LeftButton);
    QTest::mouseClick(view->barButtons()[0], Qt::LeftButton);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, NotificationName::cancelRecording.text());
    EXPECT_EQ(posted[1].first, NotificationName::startStopRecording.text());
    EXPECT_EQ(std::any_cast<bool>(posted[1].second), true);
    // The lambdas refer to locals of this test, so none may stay registered.
    for (auto token : tokens) center.removeObserver(token);
}

} // namespace
} // namespace ov::test
