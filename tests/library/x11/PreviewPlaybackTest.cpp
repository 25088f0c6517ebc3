// The preview window on the tests' X server plays a joined local copy: the length and the first
// picture show before play, the position advances, the end arrives, a picture of a frame is taken, and closing the
// window deletes the copy. A 1080p recording reaches the window at the size it is shown, and a
// busy main thread finds one picture waiting, never a backlog of frames.
#include "foundation/OVFileManager.h"
#include "foundation/controls/Screenshots.h"
#include "library/PreviewViewController.h"
#include "library/VideoPlayerScrubber.h"
#include "platform/media/Player.h"
#include "platform/x11/XConnection.h"
#include "support/MediaChecks.h"
#include "support/PlayedMedia.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QUrl>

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
    const double before = page->player()->currentTime();
    std::this_thread::sleep_for(1s);
    QueuedCallCounter deliveries(view);
    QCoreApplication::processEvents();
    EXPECT_LE(deliveries.count, 2) << "frames queued for the main thread";
    ASSERT_TRUE(waitUntil([&] { return page->player()->currentTime() > before + 1.5; }, 20s)) << "it plays on";
    const auto statistics = page->player()->statistics();
    EXPECT_GT(statistics.framesDecoded, 45u);
    EXPECT_GT(statistics.framesShown, 0u);
    EXPECT_LE(statistics.framesShown, statistics.framesDecoded);
    QPointer<PreviewWindow> closing(window);
    window->close(); // while it plays
    EXPECT_TRUE(waitUntil([&] { return closing.isNull(); })) << "the window goes, and its player with it";
}

} // namespace
} // namespace ov::test
