// The preview window on the tests' X server plays a joined local copy: the position advances,
// the end arrives, a picture of a frame is taken, and closing the window deletes the copy.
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

#include <QLabel>
#include <QUrl>

#include <cstdlib>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PreviewPlaybackTest, PlaysTheJoinedCopyToItsEnd) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server: run ./test.sh";
    const fs::path folder = OVFileManager::shared().moviesDirectoryPath() / OVFileManager::productFolderName;
    fs::create_directories(folder);
    const fs::path movie = folder / "Orbel Video - 2026-12-16 at 10.00.00.mp4";
    const auto written = writeTestMovie(movie, 1.5);
    ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");

    PreviewViewController::Actions quiet;
    auto* window =
        new PreviewWindow({QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString(), 0,
                           false, false, std::nullopt},
                          quiet);
    window->show();
    PreviewViewController* page = window->page();
    bool ended = false;
    QObject::connect(page->player(), &platform::Player::didPlayToEnd, [&] { ended = true; });
    QString failure;
    QObject::connect(page->player(), &platform::Player::failed, [&](const QString& message) { failure = message; });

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

} // namespace
} // namespace ov::test
