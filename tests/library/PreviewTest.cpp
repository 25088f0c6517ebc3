// The preview page: the time bar's format, the rule for deleting the page's local copy, the links
// it hands on, the title and landing-page calls against a local back end, and the player's inline
// controls (play/pause, Space and a click on the picture, the sound, full screen) on a real movie.
#include "backend/BackendTestSupport.h"
#include "backend/SharableLinkBuilder.h"
#include "foundation/OVFileManager.h"
#include "foundation/controls/ImageButton.h"
#include "foundation/controls/OVButton.h"
#include "foundation/controls/Screenshots.h"
#include "library/PreviewModel.h"
#include "library/PreviewPlayback.h"
#include "library/PreviewViewController.h"
#include "library/VideoPlayerScrubber.h"
#include "platform/media/Player.h"
#include "recording_ui/RecordingOptionsView.h"
#include "support/MediaChecks.h"
#include "support/PlayedMedia.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <cmath>
#include <fstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(VideoPlayerScrubberTest, FormatAndPosition) {
    struct Case {
        double seconds;
        const char* text;
    };
    // Fractions are cut off, not rounded: 3725.9 is 1 hour, 2 minutes and 5.9 seconds and reads
    // 01:02:05. Hours are not wrapped at 24, so 360000 seconds read as 100 hours.
    for (const auto& c : {Case{0, "00:00:00"}, Case{0.99, "00:00:00"}, Case{59.9, "00:00:59"}, Case{61, "00:01:01"},
                          Case{3725.9, "01:02:05"}, Case{86399, "23:59:59"}, Case{360000, "100:00:00"}}) {
        EXPECT_EQ(VideoPlayerScrubber::formatTime(c.seconds), c.text) << c.seconds;
    }
    // A time that is not a number gets a dashed placeholder, because it has no digits to show.
    EXPECT_EQ(VideoPlayerScrubber::formatTime(std::nan("")), "--:--:--");

    const double nan = std::nan("");
    // position is current time divided by duration, so 5 of 10 gives 0.5. A zero duration or a NaN
    // on either side must give 0, or the slider would be handed a value it cannot show.
    EXPECT_DOUBLE_EQ(VideoPlayerScrubber::position(0, 0), 0) << "a zero duration";
    EXPECT_DOUBLE_EQ(VideoPlayerScrubber::position(5, 10), 0.5);
    EXPECT_DOUBLE_EQ(VideoPlayerScrubber::position(5, nan), 0) << "duration not known yet";
    EXPECT_DOUBLE_EQ(VideoPlayerScrubber::position(nan, 10), 0);

    VideoPlayerScrubber scrubber;
    scrubber.resize(600, 30);
    scrubber.show();
    int seeks = 0;
    // Counts the slider's own change signal, so a programmatic move that leaked out as a user's
    // seek would show up in the check below.
    QObject::connect(scrubber.slider(), &QSlider::valueChanged, [&] { ++seeks; });
    scrubber.update(0, 0);
    EXPECT_EQ(scrubber.currentTimeLabel()->text(), "00:00:00");
    EXPECT_EQ(scrubber.remainingTimeLabel()->text(), "-00:00:00");
    // The remaining time is 90.2 - 30.5 = 59.7 seconds, cut to 59. Both labels are cut separately,
    // so 30 and 59 need not add up to the duration.
    scrubber.update(30.5, 90.2);
    EXPECT_EQ(scrubber.currentTimeLabel()->text(), "00:00:30");
    EXPECT_EQ(scrubber.remainingTimeLabel()->text(), "-00:00:59");
    // The tolerance leaves room for the rounding of a slider that holds whole steps: the exact
    // share is about 0.338.
    EXPECT_NEAR(scrubber.value(), 30.5 / 90.2, 0.001);
    // Here 0.6 seconds remain, which cut to zero while the minus sign stays.
    scrubber.update(89.6, 90.2);
    EXPECT_EQ(scrubber.remainingTimeLabel()->text(), "-00:00:00") << "below one second";
    EXPECT_EQ(seeks, 0) << "showing the position is not a seek";
    // 0.7 of the 600 points set by the resize above is 420.
    EXPECT_EQ(scrubber.slider()->geometry().width(), 420) << "0.7 of the width";

    // Each label shows its whole text, the minus sign and long hours included, 8 points in.
    for (const auto& [current, duration] : std::vector<std::pair<double, double>>{{0, 75}, {0, 360000}, {5, 0}}) {
        // The pairs cover an ordinary time, a three-digit hour count with its minus sign, and a
        // current time beyond a zero duration.
        scrubber.update(current, duration);
        for (const QLabel* label : {scrubber.currentTimeLabel(), scrubber.remainingTimeLabel()}) {
            EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()))
                << label->text().toStdString() << " is cut";
        }
        // QRect's right() is the last column inside the rectangle, so 1 is added to get the edge,
        // which must lie 8 points short of the 600 wide scrubber.
        EXPECT_EQ(scrubber.remainingTimeLabel()->geometry().right() + 1, 600 - 8);
        EXPECT_EQ(scrubber.currentTimeLabel()->x(), 8);
    }
}

TEST(PreviewModelTest, OnlyItsOwnLocalCopyIsDeleted) {
    // The temporary folder stands for the user's movies folder. It is passed to localCopyToDelete
    // as an argument, so the test does not touch real recordings.
    const fs::path movies = makeTempDir("ov-movies");
    const fs::path product = movies / OVFileManager::productFolderName;
    fs::create_directories(product / "a folder");
    const fs::path own = product / "Orbel Video - 2026-12-16 at 10.00.00.mp4";
    std::ofstream(own) << "movie";
    const fs::path outside = movies / "elsewhere.mp4";
    std::ofstream(outside) << "not ours";
    // The link itself lies in the product's folder but resolves to a file outside it, so a check
    // on the path's text alone would wrongly accept it.
    fs::create_symlink(outside, product / "link.mp4");
    // Joins the path on as it is, with no percent-encoding and no tidying, so spaces and the ".."
    // of a case below reach the model unchanged.
    auto url = [](const fs::path& p) { return "file://" + p.string(); };

    struct Case {
        const char* name;
        std::string videoURL;
        bool deletes;
    };
    const std::vector<Case> cases = {
        {"the joined copy in the product's folder", url(own), true},
        {"a folder", url(product / "a folder"), false},
        {"the product's folder itself", url(product), false},
        {"a file outside the product's folder", url(outside), false},
        {"a way out of the folder", url(product / ".." / "elsewhere.mp4"), false},
        {"a link to a file elsewhere", url(product / "link.mp4"), false},
        {"a back-end address", "https://cdn.example.com/video/7/play.mp4", false},
        {"a file that is not there", url(product / "gone.mp4"), false},
    };
    for (const auto& c : cases) {
        // A value means the page may delete that path. Only a regular file that exists inside the
        // product's folder yields one here; folders, links, remote addresses and missing files
        // give nothing.
        const auto target = PreviewModel::localCopyToDelete(c.videoURL, movies);
        EXPECT_EQ(target.has_value(), c.deletes) << c.name;
    }

    // The end of a recording opens the preview on the joined copy the store names by its path;
    // the address it is given plays that file and lets the page delete it, whatever its name holds.
    const fs::path odd = product / "Orbel Video - take #2? 100%.mp4";
    std::ofstream(odd) << "movie";
    // In an address "#" starts a fragment, "?" starts a query and "%" starts an escape, so this
    // name must be encoded or the path would be cut or changed when it is read back.
    const std::string address = RecordingOptionsServices::previewAddress(odd.string());
    // rfind with position 0 tests whether the text starts with the prefix, here the scheme
    // followed by an absolute path.
    EXPECT_EQ(address.rfind("file:///", 0), 0u) << address;
    EXPECT_EQ(PreviewModel::localCopyToDelete(address, movies), odd);
    EXPECT_EQ(QUrl(QString::fromStdString(address)).toLocalFile().toStdString(), odd.string());
    // This address holds plain spaces, so the check also shows that a file address is passed
    // through without being encoded again.
    EXPECT_EQ(RecordingOptionsServices::previewAddress(url(own)), url(own)) << "an address stays";
    EXPECT_EQ(RecordingOptionsServices::previewAddress("https://cdn.example.com/a.mp4"),
              "https://cdn.example.com/a.mp4");
    fs::remove_all(movies);
}

TEST(PreviewModelTest, PlaybackLinksAndPages) {
    // Points the page links at a known host. The variable belongs to the whole process, so it is
    // unset at the end; the next test expects the default host.
    setenv("OV_WEB_APP_HOST", "https://app.example.com", 1);
    User user;
    user.email = "ada@x.io";
    user.authToken = "token";

    PreviewModel afterRecording({"file:///m/Orbel Video/a.mp4", 12, false, false, std::nullopt});
    // The "@" of the email is escaped as %40 in the query. The tcv parameter appears here, with
    // both flags false, and is absent below where either flag is true.
    EXPECT_EQ(afterRecording.browserPage(user), "https://app.example.com/video/view/12?email=ada%40x.io&tcv=true");
    VideoPreview streamed;
    streamed.url = "https://cdn.example.com/12.mp4";
    // The record brings a streamed address, but playback stays on the local file the page was
    // opened with. The library case below does switch to the streamed one.
    EXPECT_EQ(afterRecording.previewLoaded(streamed), "file:///m/Orbel Video/a.mp4") << "keeps the local copy";

    PreviewModel fromLibrary({"https://cdn.example.com/quick/12.mp4", 12, true, false, std::nullopt});
    EXPECT_EQ(fromLibrary.browserPage(user), "https://app.example.com/video/view/12?email=ada%40x.io");
    EXPECT_EQ(fromLibrary.previewLoaded(VideoPreview{}), "https://cdn.example.com/quick/12.mp4") << "no url: kept";
    EXPECT_EQ(fromLibrary.previewLoaded(streamed), "https://cdn.example.com/12.mp4");
    EXPECT_FALSE(fromLibrary.pageLink()) << "no page details and no share link: no link";
    // The page address carries the user's email, so without a user there is no page to open.
    EXPECT_FALSE(fromLibrary.browserPage(std::nullopt));

    PreviewModel fromFlow({"https://x/1.mp4", 3, false, true, 4'294'967'296});
    EXPECT_EQ(fromFlow.browserPage(user), "https://app.example.com/video/view/3?email=ada%40x.io");
    // The id is 4294967296, one more than the largest unsigned 32-bit value. It must be refused,
    // since cutting it to 32 bits would turn it into 0; 77 below passes unchanged.
    EXPECT_FALSE(fromFlow.pageToAssign()) << "beyond 32 bits it cannot be sent";
    EXPECT_EQ(PreviewModel({"", 0, false, true, 77}).pageToAssign(), 77u);
    unsetenv("OV_WEB_APP_HOST");
}

TEST(PreviewModelTest, TheLinkItCopiesIsTheLandingPageElseTheVideosOwnLink) {
    PageDetails page;
    page.newSelectedPageURL = "https://pages.example.com/p/5?asset_id=12";
    // Page details can arrive without an address in them. Their mere presence must not hide the
    // share link.
    PageDetails emptyPage;
    struct Case {
        const char* name;
        std::optional<PageDetails> details;
        std::optional<std::string> shareURL;
        std::optional<std::string> link;
    };
    // The landing page comes first, then the share link, then nothing. An empty share link counts
    // as none, so the copy button is not given an empty text.
    for (const auto& c : std::vector<Case>{
             {"landing page and share link", page, "https://app.example.com/share/12", *page.newSelectedPageURL},
             {"share link only: the one copied when the recording stopped", std::nullopt,
              "https://app.example.com/share/12", "https://app.example.com/share/12"},
             {"page details without an address", emptyPage, "https://app.example.com/share/12",
              "https://app.example.com/share/12"},
             {"neither", std::nullopt, std::nullopt, std::nullopt},
             {"an empty share link", std::nullopt, "", std::nullopt},
         }) {
        // A new model for each case keeps the details loaded by one case from answering for the
        // next.
        PreviewModel model({"file:///m/a.mp4", 12, false, false, std::nullopt});
        EXPECT_FALSE(model.pageLink()) << "nothing before the record";
        VideoPreview preview;
        preview.pageDetails = c.details;
        preview.shareURL = c.shareURL;
        model.previewLoaded(preview);
        EXPECT_EQ(model.pageLink(), c.link) << c.name;
    }

    // Without a setting, its pages are on the web application's own host, as every page is.
    User user;
    user.email = "ada@x.io";
    // This relies on OV_WEB_APP_HOST not being set in the environment, which is why the test above
    // unsets it.
    EXPECT_EQ(PreviewModel({"", 12, false, false, std::nullopt}).browserPage(user),
              std::string(ProductURLBuilder::defaultWebAppHost) + "/video/view/12?email=ada%40x.io&tcv=true");
}

// Taking the focus is not an edit; a cancel goes back to the text the field held when it took the
// focus before the first change, even when the focus left and came back during the edit.
TEST(PreviewModelTest, ATitleEditBeginsWithTheFirstChangeAndCancelsToTheTextBeforeIt) {
    PreviewModel model({"file:///m/a.mp4", 12, false, false, std::nullopt});
    // Until an edit starts, each focus replaces the remembered text: first "Demo", then "Demo 2".
    // After titleEdited the focus with "Demo 2!" is ignored, so the cancel returns "Demo 2".
    model.titleFocused("Demo");
    EXPECT_FALSE(model.isEditingTitle());
    model.titleFocused("Demo 2"); // focused again, still unchanged
    model.titleEdited();
    EXPECT_TRUE(model.isEditingTitle());
    model.titleFocused("Demo 2!"); // the focus came back in the middle of the edit
    EXPECT_EQ(model.cancelTitleEdit(), "Demo 2");
    EXPECT_FALSE(model.isEditingTitle());

    model.titleFocused("Demo 2");
    model.titleEdited();
    // Ending the edit after a save gives back no text, unlike a cancel, so the field keeps what
    // was typed.
    model.endTitleEdit();
    EXPECT_FALSE(model.isEditingTitle()) << "a save ends the edit";
}

// What a toggle of the player does (the play/pause control, Space, a click on the picture) as it
// plays, pauses and reaches the end; the sound level with its mute.
TEST(PreviewPlaybackTest, ATogglePausesPlaysAndAfterTheEndStartsAgain) {
    using Toggle = PreviewPlayback::Toggle;
    // One object goes through the whole list of steps, so their order matters: each expected
    // toggle depends on the events before it.
    PreviewPlayback playback;
    struct Step {
        const char* what;
        std::function<void()> event;
        Toggle expected;
    };
    // Reaching the end has to outlast the rate of 0 that follows it, or the toggle would say play
    // instead of restart. The ended state is cleared by restarted() or by a new rate above 0.
    const std::vector<Step> steps = {
        {"opened, paused at the start", [] {}, Toggle::play},
        {"playing", [&] { playback.rateChanged(1.0); }, Toggle::pause},
        {"paused in the middle", [&] { playback.rateChanged(0.0); }, Toggle::play},
        {"playing at twice the speed", [&] { playback.rateChanged(2.0); }, Toggle::pause},
        {"at the end", [&] { playback.reachedEnd(); }, Toggle::restart},
        {"stopped after the end", [&] { playback.rateChanged(0.0); }, Toggle::restart},
        {"sent back to the start", [&] { playback.restarted(); }, Toggle::play},
        {"at the end again", [&] { playback.reachedEnd(); }, Toggle::restart},
        {"playing again (the play button)", [&] { playback.rateChanged(1.0); }, Toggle::pause},
    };
    for (const auto& step : steps) {
        // The event runs before the question, so the expected value describes the state after the
        // step.
        step.event();
        EXPECT_EQ(playback.toggle(), step.expected) << step.what;
    }

    EXPECT_EQ(playback.effectiveVolume(), 1.0) << "full at first";
    // The set level and the mute are held apart: muting makes the effective volume 0 while 0.4 is
    // kept for the unmute.
    playback.setVolume(0.4);
    playback.toggleMute();
    EXPECT_TRUE(playback.isMuted());
    EXPECT_EQ(playback.effectiveVolume(), 0.0);
    playback.toggleMute();
    EXPECT_EQ(playback.effectiveVolume(), 0.4) << "unmuting gives back the level it had";
    playback.toggleMute();
    // Still muted from the line above, so this shows that a level above 0 both sets the volume and
    // lifts the mute.
    playback.setVolume(0.3);
    EXPECT_FALSE(playback.isMuted()) << "moving the level up ends a mute";
    playback.setVolume(0.0);
    EXPECT_TRUE(playback.isMuted()) << "the level at 0 is a mute";
    // The level was set to 0 by hand, so there is nothing to give back. The result is full volume,
    // not the 0.3 set earlier, so that an unmute can be heard.
    playback.toggleMute();
    EXPECT_EQ(playback.effectiveVolume(), 1.0) << "unmuted from nothing: full";
    // Levels above 1 are limited to 1, and a NaN afterwards leaves the volume at 1.0, so it does
    // not reach the player.
    playback.setVolume(7.0);
    EXPECT_EQ(playback.volume(), 1.0);
    playback.setVolume(std::nan(""));
    EXPECT_EQ(playback.volume(), 1.0);
}

// The tests run as a signed-in user, and the library videos they add carry the same email.
class PreviewPageTest : public SignedInBackendTest {
protected:
    PreviewPageTest() : SignedInBackendTest("preview@x.io", "preview-token") {}
};

TEST_F(PreviewPageTest, LoadsTheRecordSavesTheTitleAndAssignsTheLandingPage) {
    const auto video =
        backend.addLibraryVideo({{"email", "preview@x.io"}, {"title", "Quarterly demo"}, {"rendered", true}});
    // The back end picks the id, so it is read from the record and used for the page and for the
    // expected title path.
    const std::int64_t id = video.at("id").get<std::int64_t>();
    std::vector<std::optional<std::string>> copied;
    PreviewViewController::Actions actions;
    // Takes the place of the real clipboard. It records what the page hands over and reports
    // success only when there was a link.
    actions.copyLink = [&](const std::optional<std::string>& link) {
        copied.push_back(link);
        return link.has_value();
    };
    // The last value is the landing page to assign. It makes the page send the set_page_for_asset
    // request awaited below.
    PreviewViewController page({"https://cdn.example.com/none.mp4", id, true, false, 5}, actions);
    page.show();
    EXPECT_FALSE(page.copyLinkButton()->isEnabled()) << "until the record arrives";
    ASSERT_TRUE(waitUntil([&] { return page.model().isLoaded(); }));
    EXPECT_EQ(page.titleField()->text(), "Quarterly demo");
    EXPECT_TRUE(page.copyLinkButton()->isEnabled());
    // The assignment shows nothing on the page that the test could wait for, so the back end's
    // list of received requests is polled instead.
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& r : backend.requests()) {
            if (r.path == "/api/video_page/set_page_for_asset") return true;
        }
        return false;
    }));
    saveScreenshot(page, "preview-loaded");

    // Focus alone is not an edit; the first change shows save and cancel, and Cancel goes back to
    // the title as it was.
    page.titleField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return page.titleField()->hasFocus(); })); // late on a loaded machine
    EXPECT_FALSE(page.saveButton()->isVisibleTo(&page));
    QTest::keyClicks(page.titleField(), "!");
    EXPECT_TRUE(page.saveButton()->isVisibleTo(&page)) << "editing shows save and cancel";
    EXPECT_TRUE(page.cancelButton()->isVisibleTo(&page));
    page.cancelClicked();
    EXPECT_EQ(page.titleField()->text(), "Quarterly demo");
    EXPECT_FALSE(page.saveButton()->isVisibleTo(&page));

    // Return in the title field saves the title as typed.
    page.titleField()->setFocus();
    ASSERT_TRUE(waitUntil([&] { return page.titleField()->hasFocus(); }));
    // With the old title selected, the typed text replaces it instead of being added to it.
    page.titleField()->selectAll();
    QTest::keyClicks(page.titleField(), "Quarterly demo & Q&A");
    EXPECT_TRUE(page.saveButton()->isVisibleTo(&page));
    saveScreenshot(page, "preview-title-editing");
    QTest::keyClick(page.titleField(), Qt::Key_Return);
    // The buttons go at once on Return, before the back end has answered; the banner that follows
    // needs a wait.
    EXPECT_FALSE(page.saveButton()->isVisibleTo(&page));
    ASSERT_TRUE(waitUntil([&] { return page.isBannerShown(); }));
    EXPECT_EQ(page.messagelabel()->text(), "Video title edited successfully");
    bool renamed = false;
    for (const auto& r : backend.requests()) {
        // The banner alone does not prove what was sent, so the request is checked for its method,
        // the video's id in the path and the full title, ampersands included.
        if (r.method == "PUT" && r.path == "/video/" + std::to_string(id) + "/title") {
            renamed = r.body.find("Quarterly demo & Q&A") != std::string::npos;
        }
    }
    EXPECT_TRUE(renamed);

    page.copyLinkClicked();
    // Exactly one call is required before the first entry is read, so a double copy fails here as
    // well as a missing one.
    ASSERT_EQ(copied.size(), 1u);
    ASSERT_TRUE(copied[0]) << "the video has a link";
    EXPECT_EQ(page.messagelabel()->text(), "Link copied to clipboard");
}

// The player has its inline controls under the picture: play/pause, the time line, the sound and
// full screen. Space (the player has the focus when the window opens), a click on the picture and
// the play/pause control each pause a playing video where it is and play a paused one from
// there; after the end they play it again from the start.
TEST_F(PreviewPageTest, ThePlayerPausesAndPlaysFromItsControlsSpaceAndAClickOnThePicture) {
    const auto video = backend.addLibraryVideo({{"email", "preview@x.io"}, {"title", "Controls"}, {"rendered", true}});
    const fs::path folder = makeTempDir("ov-preview-controls");
    const fs::path movie = folder / "clip.mp4";
    // Two seconds are long enough to pause in the middle and short enough to play to the end
    // within the test.
    const auto written = writeTestMovie(movie, 2.0);
    ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");
    playedMedia = true;
    PreviewViewController page({QUrl::fromLocalFile(QString::fromStdString(movie.string())).toString().toStdString(),
                                video.at("id").get<std::int64_t>(), false, false, std::nullopt},
                               PreviewViewController::Actions{});
    page.show();
    // Both are needed before going on: the movie is opened by the player and the record comes from
    // the back end, and either may finish first.
    ASSERT_TRUE(waitUntil([&] { return page.player()->isReadyToPlay() && page.model().isLoaded(); }, 20s));

    // Kept for the end of the test too, where the player must return to this exact place after
    // full screen.
    const QRect frame = page.playerView()->geometry();
    const QRect picture(page.player()->view()->mapTo(&page, QPoint(0, 0)), page.player()->view()->size());
    for (QWidget* control : std::initializer_list<QWidget*>{page.playPauseButton(), page.scrubber(), page.muteButton(),
                                                            page.volumeSlider(), page.fullScreenButton()}) {
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
        // The controls sit inside other widgets, so their corners are mapped to the page before
        // they are compared with the player's frame and the picture.
        const QRect at(control->mapTo(&page, QPoint(0, 0)), control->size());
        EXPECT_TRUE(frame.contains(at)) << control->objectName().toStdString() << " inside the player";
        EXPECT_GT(at.top(), picture.bottom()) << control->objectName().toStdString() << " under the picture";
    }
    page.activateWindow();
    // Qt reports a focus widget only for the active window, so the focus check must wait for the
    // activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
    EXPECT_EQ(QApplication::focusWidget(), page.playerView()) << "the player has the keys when the window opens";
    EXPECT_TRUE(page.playerOverlayView()->isVisible()) << "the play button over the picture";

    // The state is read from the player's rate and not from the page's buttons, so the checks
    // cover what the media really does.
    auto playing = [&] { return page.player()->rate() != 0.0; };
    auto paused = [&] { return page.player()->rate() == 0.0; };
    QTest::keyClick(page.playerView(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil(playing)) << "Space plays";
    EXPECT_TRUE(waitUntil([&] { return !page.playerOverlayView()->isVisible(); })) << "the play button goes";
    // Playback must get clear of the start first. Otherwise going on from the pause could not be
    // told from starting again.
    ASSERT_TRUE(waitUntil([&] { return page.player()->currentTime() > 0.2; }));
    QTest::keyClick(page.playerView(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil(paused)) << "Space pauses";
    const double pausedAt = page.player()->currentTime();
    // A video that was still running would move about 0.3 seconds in this time, well beyond the
    // 0.05 allowed below.
    spinEventLoop(300ms);
    EXPECT_NEAR(page.player()->currentTime(), pausedAt, 0.05) << "it stays where it was paused";
    // The large play button belongs to the start and the end; a pause in the middle leaves the
    // picture uncovered.
    EXPECT_FALSE(page.playerOverlayView()->isVisible());

    QTest::mouseClick(page.player()->view(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(playing)) << "a click on the picture plays";
    // The lower bound is enough: a restart would read near 0, while the pause came after 0.2
    // seconds. The position may already have moved on.
    EXPECT_GE(page.player()->currentTime(), pausedAt - 0.05) << "from where it was";
    saveScreenshot(page, "preview-player-controls");
    QTest::mouseClick(page.player()->view(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(paused)) << "a click on the picture pauses";
    QTest::mouseClick(page.playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(playing)) << "the control plays";
    // Waits for the ended state and not for a rate of 0, because a plain pause has that rate too.
    ASSERT_TRUE(waitUntil([&] { return page.playback().hasEnded(); }, 20s)) << "it plays to the end";
    EXPECT_TRUE(waitUntil([&] { return page.playerOverlayView()->isVisible(); })) << "the play button is back";
    QTest::keyClick(page.playerView(), Qt::Key_Space);
    ASSERT_TRUE(waitUntil(playing)) << "after the end Space plays again";
    // The movie lasts 2 seconds, so a position below 1.0 can only come from a return to the start.
    EXPECT_LT(page.player()->currentTime(), 1.0) << "from the start";
    QTest::mouseClick(page.playPauseButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(paused));

    // The sound: the speaker mutes and gives the level back; the slider sets the level.
    page.volumeSlider()->setValue(40);
    // The slider counts in hundredths, so 40 stands for a level of 0.4.
    EXPECT_NEAR(page.player()->volume(), 0.4, 0.01);
    QTest::mouseClick(page.muteButton(), Qt::LeftButton);
    EXPECT_EQ(page.player()->volume(), 0.0);
    // The slider drops to 0 to show the mute, but this move must not count as a new level. A level
    // set to 0 unmutes to full, whereas 0.4 is expected back below.
    EXPECT_EQ(page.volumeSlider()->value(), 0);
    QTest::mouseClick(page.muteButton(), Qt::LeftButton);
    EXPECT_NEAR(page.player()->volume(), 0.4, 0.01);
    EXPECT_EQ(page.volumeSlider()->value(), 40);

    // Full screen takes the player with its controls; Escape brings it back to its place.
    QTest::mouseClick(page.fullScreenButton(), Qt::LeftButton);
    // For full screen the player becomes a window of its own, which is why its controls go with it
    // and why Escape is sent to it and not to the page.
    EXPECT_TRUE(page.playerView()->isWindow());
    EXPECT_TRUE(page.playerView()->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(page.playback().isFullScreen());
    QTest::keyClick(page.playerView(), Qt::Key_Escape);
    EXPECT_FALSE(page.playerView()->isWindow());
    // Compares with the frame taken before any playback, so the layout must take the player back
    // at the same position and size.
    EXPECT_EQ(page.playerView()->geometry(), frame);
    EXPECT_TRUE(page.playerView()->isVisible());
    fs::remove_all(folder);
}

TEST_F(PreviewPageTest, AFailedPreviewShowsItsErrorAndKeepsTheButtonsOff) {
    // The failure is told by the body's false status, and its message is the text the banner must
    // show.
    backend.answerJSON("GET", "/video/preview/99", {{"status", false}, {"message", "Video not found"}});
    PreviewViewController page({"https://cdn.example.com/none.mp4", 99, true, false, std::nullopt});
    page.show();
    // The banner marks that the failed answer has been handled. Checked earlier, the buttons would
    // be off merely because nothing had arrived yet.
    ASSERT_TRUE(waitUntil([&] { return page.isBannerShown(); }));
    EXPECT_EQ(page.messagelabel()->text(), "Video not found");
    EXPECT_FALSE(page.model().isLoaded());
    EXPECT_FALSE(page.copyLinkButton()->isEnabled());
    EXPECT_FALSE(page.openInBrowserButton()->isEnabled());
}

} // namespace
} // namespace ov::test
