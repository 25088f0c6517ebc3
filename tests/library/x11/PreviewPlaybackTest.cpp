// The preview window on the tests' X server plays a joined local copy: the length and the first
// picture show before play, the position advances, the end arrives, a picture of a frame is taken, and closing the
// window deletes the copy. A 1080p recording reaches the window at the size it is shown, and a
// busy main thread finds one picture waiting, never a backlog of frames. Dragging the time bar
// while paused shows the picture of the position dragged to, from a file and from the web.
#include "foundation/OVFileManager.h"
#include "foundation/controls/Screenshots.h"
#include "library/PreviewViewController.h"
#include "library/VideoPlayerScrubber.h"
#include "platform/media/Player.h"
#include "platform/x11/XConnection.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/PlayedMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QUrl>

#include <cmath>
#include <cstdlib>
#include <thread>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A joined copy of `seconds` at `size` in the product's Movies folder, and the preview window shown
// on it as after a recording (with actions that do nothing).
void openOnAJoinedCopy(double seconds, const std::string& size, fs::path& movie, PreviewWindow*& window) {
    const fs::path folder = OVFileManager::shared().moviesDirectoryPath() / OVFileManager::productFolderName;
    fs::create_directories(folder);
    movie = folder / ("Orbel Video - 2026-12-16 at 10.00.00 " + size + ".mp4");
    const auto written = writeTestMovie(movie, seconds, 30, true, size);
    ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");
    window = new PreviewWindow({QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString(), 0,
                                false, false, std::nullopt},
                               PreviewViewController::Actions{});
    window->show();
}

TEST(PreviewPlaybackTest, PlaysTheJoinedCopyToItsEnd) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server: run ./test.sh";
    fs::path movie;
    PreviewWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openOnAJoinedCopy(1.5, "160x120", movie, window));
    PreviewViewController* page = window->page();
    bool ended = false;
    QObject::connect(page->player(), &platform::Player::didPlayToEnd, [&] { ended = true; });
    QString failure;
    QObject::connect(page->player(), &platform::Player::failed, [&](const QString& message) { failure = message; });

    // The length shows once the file is open, before anything plays.
    ASSERT_TRUE(waitUntil([&] { return page->player()->isReadyToPlay(); }, 20s));
    EXPECT_TRUE(waitUntil([&] { return page->scrubber()->remainingTimeLabel()->text() == "-00:00:01"; }))
        << "remaining time before play: " << page->scrubber()->remainingTimeLabel()->text().toStdString();
    // So does the first picture, still paused at the start.
    EXPECT_TRUE(waitUntil([&] { return !page->player()->currentFrame().isNull(); }, 20s)) << "a picture before play";
    EXPECT_EQ(page->player()->rate(), 0.0);
    EXPECT_LT(page->player()->currentTime(), 0.1);

    playedMedia = true;
    page->playButtonClicked();
    double seen = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            seen = page->player()->currentTime();
            return seen > 0.3;
        },
        20s))
        << "the position advances; player error: " << failure.toStdString();
    if (!screenshotDir().empty()) {
        platform::XConnection connection;
        const QRect frame = window->geometry();
        if (const auto image =
                connection.image(connection.root(), {frame.x(), frame.y(), frame.width(), frame.height()})) {
            saveScreenshot(*image, "preview-playing");
        }
    }
    ASSERT_TRUE(waitUntil([&] { return ended; }, 20s)) << "the end arrives";
    EXPECT_TRUE(page->scrubber()->currentTimeLabel()->text().startsWith("00:00:0"));
    EXPECT_TRUE(waitUntil([&] { return page->playerOverlayView()->isVisible(); })) << "the play button is back";

    window->close(); // deletes the window and its page
    EXPECT_TRUE(waitUntil([&] { return !fs::exists(movie); })) << "the page's own local copy goes with it";
}

// The colour in the middle of a picture, within what the video's compression changes.
bool showsColour(const QImage& picture, QColor expected) {
    if (picture.isNull()) return false;
    const QColor seen = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    return std::abs(seen.red() - expected.red()) < 48 && std::abs(seen.green() - expected.green()) < 48 &&
           std::abs(seen.blue() - expected.blue()) < 48;
}

std::string describe(const QImage& picture) {
    if (picture.isNull()) return "no picture";
    return picture.pixelColor(picture.width() / 2, picture.height() / 2).name().toStdString();
}

// A clip red for its first second, blue for the next and green for the last (one key frame: a
// picture late in it is decoded from the start), played from a local file and from the back
// end's address for a video. Paused (just opened, after some play, stopped at the end), the time
// bar's drags show the pictures dragged to, the last of a quick run or of a drag winning; nothing
// plays meanwhile and the position is the one dragged to. Play shows the player's own pictures.
TEST(PreviewPlaybackTest, DraggingTheTimeBarWhilePausedShowsThePictureThere) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server: run ./test.sh";
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 128, 0);
    const fs::path folder = makeTempDir("ov-paused-seek");
    const fs::path clip = folder / "colours.mp4";
    const auto written = writeColourRunMovie(clip, {"red", "blue", "green"}, 1.0);
    ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    backend.addAccount({{"email", "scrub@x.io"}, {"authentication_token", "scrub-token"}});
    const auto video = backend.addLibraryVideo({{"email", "scrub@x.io"}, {"movie", clip.string()}});
    ASSERT_TRUE(video.contains("preview_video_url")) << video.dump();

    const std::vector<std::string> addresses = {
        QUrl::fromLocalFile(QString::fromStdString(clip.string())).toString().toStdString(),
        video.at("preview_video_url").get<std::string>()};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        auto* window = new PreviewWindow({address, 0, false, false, std::nullopt}, PreviewViewController::Actions{});
        window->show();
        PreviewViewController* page = window->page();
        platform::Player* player = page->player();
        QSlider* slider = page->scrubber()->slider();
        ASSERT_TRUE(waitUntil([&] { return player->isReadyToPlay() && player->duration() > 2.5; }, 20s));
        ASSERT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), red); }, 20s))
            << "the first picture, before play: " << describe(player->currentFrame());

        // The elapsed and remaining times under the picture follow the drag.
        const auto times = [&] {
            return page->scrubber()->currentTimeLabel()->text().toStdString() + " " +
                   page->scrubber()->remainingTimeLabel()->text().toStdString();
        };
        slider->setValue(500); // half way: 1.5 s
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), blue); }, 20s))
            << "the picture at 1.5 s: " << describe(player->currentFrame());
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_EQ(times(), "00:00:01 -00:00:01");

        // A quick run of drags: the picture ends on the last one.
        for (const int value : {166, 450, 900, 100, 850}) slider->setValue(value);
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), green); }, 20s))
            << "the picture at 2.55 s: " << describe(player->currentFrame());
        // A drag as the pointer moves it, the events of each step handled before the next.
        for (int value = 850; value >= 450; value -= 10) {
            slider->setValue(value);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), blue); }, 20s))
            << "the picture at 1.35 s: " << describe(player->currentFrame());
        EXPECT_NEAR(player->currentTime(), 1.35, 0.05);
        for (int value = 450; value <= 850; value += 10) {
            slider->setValue(value);
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), green); }, 20s))
            << "the picture at 2.55 s: " << describe(player->currentFrame());
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_NEAR(player->currentTime(), 2.55, 0.05);
        EXPECT_EQ(times(), "00:00:02 -00:00:00");
        EXPECT_TRUE(page->playerOverlayView()->isVisible()) << "still paused: the play button shows";
        if (!screenshotDir().empty() && address == addresses.front()) {
            platform::XConnection connection;
            const QRect frame = window->geometry();
            if (const auto image =
                    connection.image(connection.root(), {frame.x(), frame.y(), frame.width(), frame.height()})) {
                saveScreenshot(*image, "preview-paused-seek");
            }
        }

        // Play starts again from the start: the player's own pictures show again.
        playedMedia = true;
        bool ended = false;
        QObject::connect(player, &platform::Player::didPlayToEnd, window, [&] { ended = true; });
        page->playButtonClicked();
        EXPECT_TRUE(waitUntil([&] { return player->rate() == 1.0 && showsColour(player->currentFrame(), red); }, 20s))
            << "playing from the start: " << describe(player->currentFrame());
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), blue); }, 20s))
            << "playing on: " << describe(player->currentFrame());
        // Paused in the middle, a drag back shows the picture there.
        player->pause();
        ASSERT_TRUE(waitUntil([&] { return player->rate() == 0.0; }));
        slider->setValue(150);
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), red); }, 20s))
            << "paused after play, the picture at 0.45 s: " << describe(player->currentFrame());
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_NEAR(player->currentTime(), 0.45, 0.05);
        // At the end too.
        player->play();
        ASSERT_TRUE(waitUntil([&] { return ended; }, 20s)) << "the end arrives";
        slider->setValue(500);
        EXPECT_TRUE(waitUntil([&] { return showsColour(player->currentFrame(), blue); }, 20s))
            << "after the end, the picture at 1.5 s: " << describe(player->currentFrame());
        EXPECT_EQ(player->rate(), 0.0);
        EXPECT_EQ(times(), "00:00:01 -00:00:01");
        QPointer<PreviewWindow> closing(window);
        window->close();
        EXPECT_TRUE(waitUntil([&] { return closing.isNull(); }));
    }
    fs::remove_all(folder);
}

// Counts the queued calls the main thread runs for one object.
class QueuedCallCounter final : public QObject {
public:
    explicit QueuedCallCounter(const QObject* target) : target_(target) { qApp->installEventFilter(this); }
    ~QueuedCallCounter() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == target_ && event->type() == QEvent::MetaCall) ++count;
        return false;
    }

private:
    const QObject* target_;
};

TEST(PreviewPlaybackTest, A1080pRecordingArrivesAtItsShownSizeWithoutABacklog) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server: run ./test.sh";
    fs::path movie;
    PreviewWindow* window = nullptr;
    ASSERT_NO_FATAL_FAILURE(openOnAJoinedCopy(6, "1920x1080", movie, window));
    PreviewViewController* page = window->page();
    QWidget* view = page->player()->view();
    playedMedia = true;
    page->playButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return !page->player()->currentFrame().isNull(); }, 20s))
        << "frames decoded " << page->player()->statistics().framesDecoded << ", position "
        << page->player()->currentTime() << " s, view " << view->width() << "x" << view->height()
        << (view->isVisible() ? " shown" : " hidden");

    // Made once, at the size it is shown: the whole width of the view (16:9 in a wider view
    // keeps the height), not the 1920 × 1080 of the file.
    const QImage picture = page->player()->currentFrame();
    const qreal ratio = view->devicePixelRatioF();
    EXPECT_LE(picture.width(), qRound(view->width() * ratio));
    EXPECT_LE(picture.height(), qRound(view->height() * ratio));
    EXPECT_TRUE(picture.width() == qRound(view->width() * ratio) || picture.height() == qRound(view->height() * ratio))
        << picture.width() << "x" << picture.height() << " in " << view->width() << "x" << view->height();

    // A main thread busy for a second while the video plays (standing in for slow work on it):
    // the frames decoded meanwhile are not waiting for it; one picture is.
    // (How many frames a second arrive depends on the machine: the back end drops the late ones;
    // ov_bench_preview_playback measures that.)
    const double before = page->player()->currentTime();
    const auto decodedBefore = page->player()->statistics().framesDecoded;
    std::this_thread::sleep_for(1s);
    EXPECT_GT(page->player()->statistics().framesDecoded, decodedBefore)
        << "no frame arrived while the main thread was busy";
    QueuedCallCounter deliveries(view);
    QCoreApplication::processEvents();
    EXPECT_LE(deliveries.count, 2) << "frames queued for the main thread";
    ASSERT_TRUE(waitUntil([&] { return page->player()->currentTime() > before + 1.5; }, 20s)) << "it plays on";
    const auto statistics = page->player()->statistics();
    EXPECT_GT(statistics.framesShown, 0u);
    EXPECT_LE(statistics.framesShown, statistics.framesDecoded);
    QPointer<PreviewWindow> closing(window);
    window->close(); // while it plays
    EXPECT_TRUE(waitUntil([&] { return closing.isNull(); })) << "the window goes, and its player with it";
}

} // namespace
} // namespace ov::test
