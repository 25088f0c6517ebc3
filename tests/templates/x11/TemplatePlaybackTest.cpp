// A template card's player on the tests' X server (with the sound server the media back end
// needs) plays a clip made for the test, and a quick drag of its time bar ends where it stopped;
// before play and after the end it shows the clip's first picture.
#include "foundation/controls/Screenshots.h"
#include "library/VideoPlayerScrubber.h"
#include "platform/media/Player.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"
#include "templates/VideoPlayer.h"

#include <QLabel>
#include <QSlider>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

// The media back end loads hardware decoder drivers whose allocations show as leaks of unknown
// modules at exit; a process that played media skips the leak check (each test is its own
// process, so the others are still checked). Shared by this folder's tests.
namespace ov::test {
bool playedMedia = false;
} // namespace ov::test

extern "C" int __lsan_is_turned_off() { return ov::test::playedMedia ? 1 : 0; }

namespace ov {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The share of the pixels of two pictures of one size that differ clearly (1 when the sizes differ).
double changedShare(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.isNull()) return 1;
    long changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            changed +=
                std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) > 48;
        }
    }
    return static_cast<double>(changed) / (static_cast<double>(a.width()) * a.height());
}

class TemplatePlayback : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("ov-template-clip-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        movie = folder / "card.mp4";
        const auto written = test::writeTestMovie(movie, 1.5);
        ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
    fs::path movie;
};

TEST_F(TemplatePlayback, PlaysAGeneratedClipAndScrubbingEndsWhereTheSliderStops) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the tests' X server and sound server: run ./test.sh";
    auto* player = platform::makeView<VTVideoPlayer>();
    player->resize(650, 250);
    player->show();
    player->assetURL = QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString();
    test::playedMedia = true;
    player->load();
    ASSERT_TRUE(test::waitUntil([&] { return player->player()->isReadyToPlay(); }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return player->player()->duration() > 1.0; }, 20s));
    // Before any play the picture is the clip's first one.
    ASSERT_TRUE(test::waitUntil([&] { return !player->player()->currentFrame().isNull(); }, 20s));
    const QImage first = player->player()->currentFrame();

    player->togglePlayPause();
    ASSERT_TRUE(test::waitUntil([&] { return player->player()->currentTime() > 0.2; }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return !player->player()->currentFrame().isNull(); }, 20s));
    player->togglePlayPause();
    test::saveScreenshot(*player, "template-player-paused");

    // A quick drag: many slider positions; the player ends at the last one.
    auto* slider = player->scrubber()->slider();
    for (int v : {100, 300, 500, 700, 900, 400}) slider->setValue(v);
    const double target = 0.4 * player->player()->duration();
    EXPECT_DOUBLE_EQ(player->chase().chaseTime(), target);
    ASSERT_TRUE(test::waitUntil([&] { return !player->chase().isSeekInProgress(); }, 10s));
    EXPECT_NEAR(player->player()->currentTime(), target, 0.1);

    player->togglePlayPause();
    ASSERT_TRUE(test::waitUntil([&] { return player->currentState() == VideoPlayer::State::pause; }, 20s))
        << "the end rewinds and shows the play button again";
    EXPECT_EQ(player->scrubber()->currentTimeLabel()->text(), "00:00:00");
    // Back at the start the picture is the first one again, not the last one played: after a
    // scrub and play, and after playing through from the start.
    const auto showsTheFirstPicture = [&] {
        double changed = 1;
        const bool shown = test::waitUntil(
            [&] {
                changed = changedShare(player->player()->currentFrame(), first);
                return changed < 0.01;
            },
            5s);
        EXPECT_TRUE(shown) << changed * 100 << " % of the picture differs from the first one";
    };
    showsTheFirstPicture();
    player->togglePlayPause();
    ASSERT_TRUE(test::waitUntil([&] { return player->player()->currentTime() > 0.2; }, 20s)) << "it plays again";
    ASSERT_TRUE(test::waitUntil([&] { return player->currentState() == VideoPlayer::State::pause; }, 20s));
    showsTheFirstPicture();
    test::saveScreenshot(*player, "template-player-ended");
    player->unload();
    delete player;
}

} // namespace
} // namespace ov
