// The track picker over the genre picker against the local back end, and the volume sheet, both
// offscreen with players that play nothing (tests/pickers/audio plays real sound).
#include "Tessakit/Localized.h"
#include "backend/BackendTestSupport.h"
#include "foundation/controls/Screenshots.h"
#include "pickers/BGMCrossFadeViewController.h"
#include "pickers/ChooseAudioViewController.h"
#include "pickers/MusicPickersTestSupport.h"
#include "support/DeferredDeletion.h"
#include "templates/ChooseGenreViewController.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using nlohmann::json;
using State = AudioPlayButton::State;
using namespace std::chrono_literals;

// The account the fixture below signs in with. Every test in TrackPickerTest shares it, while the
// volume sheet tests further down need no sign-in.
const std::string email = "music-pickers@x.io";

// Drives the two pickers as a user would: openGenre picks a genre row, openTracks also waits for
// the list, and clickPlay and clickRow press the preview button or choose the track. What the
// pickers give back collects in `handed`, and what the previews were told to do shows in the
// records of `players`.
class TrackPickerTest : public SignedInBackendTest {
protected:
    TrackPickerTest() : SignedInBackendTest(email, "tok-music-pickers") {}
    void SetUp() override {
        SignedInBackendTest::SetUp();
        // The expected texts, such as "Select Audio", are looked up in the application's string
        // table. The setting is global, so TearDown puts the default back for the tests that
        // follow.
        Tessakit::localised.fileName = Tessakit::applicationTableName;
        // A read still on its way on a worker thread may end after the test: it holds the table.
        screens.useFakes(players, [table = lengthTable](const std::string& url) -> std::optional<double> {
            ++table->reads;
            if (auto found = table->lengths.find(url); found != table->lengths.end()) return found->second;
            return std::nullopt;
        });
        opener.resize(650, 650);
        opener.show();
    }
    void TearDown() override {
        Tessakit::localised.fileName = Tessakit::defaultTableName;
        SignedInBackendTest::TearDown();
    }

    // Opens the genre picker and picks row `genreRow`; the track picker starts loading.
    void openGenre(int genreRow, const std::optional<Audio>& current = std::nullopt) {
        // The callback adds one entry for each choice. An empty optional is an entry too, so "No
        // Music" gives a size of 1 with nothing in it, while an empty vector means that nothing
        // was chosen.
        genres = openGenrePicker(&opener, 9, requests, current,
                                 [this](const std::optional<Audio>& audio) { handed.push_back(audio); });
        genres->tableViewSelectionDidChange({genreRow});
        tracks = qobject_cast<ChooseAudioViewController*>(genres->trackPicker());
        ASSERT_TRUE(tracks);
    }
    // ... and waits for its list.
    void openTracks(int genreRow, const std::optional<Audio>& current = std::nullopt) {
        openGenre(genreRow, current);
        // The table has no rows while loading, not even "No Music", so the first row appearing
        // means that the answer has arrived.
        ASSERT_TRUE(waitUntil([&] { return tracks->tableView()->rowCount() > 0; }));
    }
    void clickPlay(int row) {
        auto* cell = tracks->cell(row);
        ASSERT_TRUE(cell);
        // A long list may leave the cell outside the viewport; it is scrolled into view first so
        // that the click meets a shown button.
        tracks->scrollView()->ensureWidgetVisible(cell);
        QTest::mouseClick(cell->playButton, Qt::LeftButton);
    }
    void clickRow(int row) {
        auto* cell = tracks->cell(row);
        ASSERT_TRUE(cell);
        tracks->scrollView()->ensureWidgetVisible(cell);
        // The point must miss the preview button, which covers x 0 to 29 and y 15 to 44 of the
        // row. Halfway across and 10 down lands on the row itself, which chooses the track.
        QTest::mouseClick(cell, Qt::LeftButton, {}, QPoint(cell->width() / 2, 10));
    }
    // Rows and `audios` share their numbering, with "No Music" at 0, so the first real track is
    // row 1. The list must have loaded, as the index is not checked.
    std::string urlOf(int row) { return tracks->viewModel()->audios[static_cast<std::size_t>(row)].url; }

    // Members are destroyed in reverse order, so being declared first makes this go last: the
    // earlier player and length functions return only after the opener and the fakes are gone.
    MusicScreensScope screens;
    FakePreviewPlayers players;
    struct LengthTable {
        std::map<std::string, double> lengths;
        int reads = 0;
    };
    std::shared_ptr<LengthTable> lengthTable = std::make_shared<LengthTable>();
    // These two are aliases into the shared table, so they must stay declared after `lengthTable`,
    // which has to exist when they are bound.
    std::map<std::string, double>& lengths = lengthTable->lengths;
    int& lengthReads = lengthTable->reads;
    VideoTemplatesRequestManager requests;
    QWidget opener;
    // The pickers delete themselves some time after they close. A QPointer turns null at that
    // moment, so a test can wait for the deletion without keeping a dangling pointer.
    QPointer<ChooseGenreViewController> genres;
    QPointer<ChooseAudioViewController> tracks;
    std::vector<std::optional<Audio>> handed;
};

TEST_F(TrackPickerTest, TracksLoadUnderNoMusicWithTheCheckMarkOnTheCurrentChoice) {
    // The delay keeps the load pending long enough to check the loading state. The final 1 limits
    // this answer to one request, so the second opening below gets the local back end's own list.
    backend.delay("GET", "/media/library", 600,
                  {{"status", true},
                   {"audio", json::array({{{"id", 1},
                                           {"name", "Slow one"},
                                           {"bucket", "b"},
                                           {"key", "k"},
                                           {"url", backend.baseURL() + "music/1.mp3"}}})}},
                  1);
    openGenre(10); // Rock
    EXPECT_TRUE(tracks->activityIndicator()->isAnimating());
    EXPECT_EQ(tracks->titleLabel()->text(), "Select Audio");
    EXPECT_EQ(tracks->windowTitle(), "Select Audio");
    saveScreenshot(*genres, "music-track-picker-loading");
    ASSERT_TRUE(waitUntil([&] { return tracks->tableView()->rowCount() == 2; }));
    EXPECT_FALSE(tracks->activityIndicator()->isAnimating());
    EXPECT_EQ(backend.requests().back().queryFields().at("genre"), "rock");

    // Nothing chosen before: "No Music" has the check mark, no preview button and its name at the
    // left edge; a track has its button and its name after it.
    auto* none = tracks->cell(0);
    auto* first = tracks->cell(1);
    EXPECT_EQ(none->textLabel->text(), "No Music");
    EXPECT_TRUE(none->isChecked());
    EXPECT_FALSE(none->playButton->isVisible());
    EXPECT_EQ(none->textLabel->x(), 0);
    EXPECT_EQ(first->textLabel->text(), "Slow one");
    EXPECT_FALSE(first->isChecked());
    EXPECT_TRUE(first->playButton->isVisible());
    EXPECT_EQ(first->playButton->geometry(), QRect(0, 15, 30, 30));
    // The button's width of 30 plus a gap of 15.
    EXPECT_EQ(first->textLabel->x(), 45);
    EXPECT_EQ(first->playButton->iconState(), State::play);
    // Destroys this picker at once instead of closing it, so the second opening starts from a
    // fresh one with no choice made.
    delete genres.data();

    // A track chosen before: the row with its id, though its name has changed since.
    Audio earlier;
    earlier.id = 802; // "Rock 2" of the local back end
    earlier.name = "An older name";
    openTracks(10, earlier);
    // Four rows are "No Music" and three tracks, so "Rock 2" sits in row 2. The match must go by
    // id, since the name given above fits no row.
    ASSERT_EQ(tracks->tableView()->rowCount(), 4);
    // Waits for the spinner to be hidden as well, so that it does not show up in the screenshot.
    ASSERT_TRUE(waitUntil([&] { return !tracks->activityIndicator()->isVisible(); }));
    EXPECT_FALSE(tracks->cell(0)->isChecked());
    EXPECT_TRUE(tracks->cell(2)->isChecked());
    EXPECT_FALSE(tracks->cell(3)->isChecked());
    saveScreenshot(*genres, "music-track-picker");
}

TEST_F(TrackPickerTest, AFailedLoadShowsTheErrorAndRetryLoadsAgain) {
    // A track without "bucket" fails the whole list: the error, not a partial list.
    json broken = json::array({{{"id", 1}, {"name", "A"}, {"bucket", "b"}, {"key", "k"}, {"url", "http://x/1.mp3"}},
                               {{"id", 2}, {"name", "B"}, {"key", "k"}, {"url", "http://x/2.mp3"}}});
    // The answer has code 200 and a true status, so only the incomplete second track can cause the
    // error. It is served once, which lets Retry reach the local back end's jazz list.
    backend.answerJSON("GET", "/media/library", {{"status", true}, {"audio", broken}}, 200, 1);
    openGenre(7);
    ASSERT_TRUE(waitUntil([&] { return tracks->isShowingError(); }));
    EXPECT_EQ(tracks->tableView()->rowCount(), 0);
    EXPECT_FALSE(tracks->activityIndicator()->isAnimating());
    auto* retry = tracks->noDataView()->actionButton();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), "Retry");
    EXPECT_TRUE(tracks->backButton()->isVisible()) << "Back still leads out of the error";
    saveScreenshot(*genres, "music-track-picker-error");

    QTest::mouseClick(retry, Qt::LeftButton);
    // Checked without waiting: the error must go as soon as Retry is pressed, not when the new
    // list arrives.
    EXPECT_FALSE(tracks->isShowingError());
    ASSERT_TRUE(waitUntil([&] { return tracks->tableView()->rowCount() == 4; }));
    EXPECT_EQ(tracks->cell(1)->textLabel->text(), "Jazz 1");
}

TEST_F(TrackPickerTest, OneTrackPreviewsAtATime) {
    openTracks(7);
    clickPlay(1);
    ASSERT_EQ(players.made.size(), 1u);
    // The record outlives its player because the test shares ownership of it, so `alive` can still
    // be read after the picker has destroyed the player.
    auto first = players.made[0];
    EXPECT_EQ(first->url, urlOf(1));
    EXPECT_FALSE(first->playing) << "it plays once its track is ready";
    EXPECT_EQ(tracks->cell(1)->playButton->iconState(), State::stop);
    // Set before the track becomes ready, because an unset duration is NaN and gives no usable
    // progress. Here 5 of 10 seconds makes 0.5, which a double holds exactly, so comparing with ==
    // works.
    first->duration = 10;
    first->time = 5;
    FakePreviewPlayers::ready(*first);
    EXPECT_TRUE(first->playing);
    EXPECT_TRUE(tracks->hasProgressObserver());
    ASSERT_TRUE(waitUntil([&] { return tracks->cell(1)->playButton->strokeEnd() == 0.5; }));

    // Another row: the first stops, its button and ring go back; only the new one plays.
    clickPlay(3);
    EXPECT_FALSE(first->alive);
    EXPECT_EQ(tracks->cell(1)->playButton->iconState(), State::play);
    EXPECT_EQ(tracks->cell(1)->playButton->strokeEnd(), 0);
    EXPECT_EQ(tracks->cell(3)->playButton->iconState(), State::stop);
    auto third = players.current();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->url, urlOf(3));
    FakePreviewPlayers::ready(*third);
    EXPECT_EQ(players.aliveCount(), 1);
    EXPECT_TRUE(third->playing);
    EXPECT_EQ(tracks->viewModel()->selectedIndexPath, (IndexPath{3, 0}));

    // Rows built again (a reload, or scrolled back into view) show the preview as it is.
    third->duration = 4;
    third->time = 3;
    tracks->tableView()->reloadData();
    // Cells are fetched again after the reload, as the earlier ones may be gone. There is no wait
    // here: a new cell must take its icon and its ring, 3 of 4 seconds or 0.75, from the running
    // preview at once.
    EXPECT_EQ(tracks->cell(3)->playButton->iconState(), State::stop);
    EXPECT_EQ(tracks->cell(3)->playButton->strokeEnd(), 0.75);
    EXPECT_EQ(tracks->cell(1)->playButton->iconState(), State::play);

    // Its own stop button: silence, an empty ring, and nothing chosen.
    clickPlay(3);
    // Stopping here destroys the player instead of pausing it, so the next preview of this row
    // starts with a new one.
    EXPECT_EQ(players.aliveCount(), 0);
    EXPECT_FALSE(tracks->audioPlayer());
    EXPECT_FALSE(tracks->hasProgressObserver());
    EXPECT_EQ(tracks->cell(3)->playButton->iconState(), State::play);
    EXPECT_EQ(tracks->cell(3)->playButton->strokeEnd(), 0);
    // The selected path follows the row being previewed, and row -1 stands for none. It is
    // separate from choosing a track, which would have filled `handed` and closed the pickers.
    EXPECT_EQ(tracks->viewModel()->selectedIndexPath, (IndexPath{-1, 0}));
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(tracks->isVisible());
}

TEST_F(TrackPickerTest, AChosenTrackCarriesTheLengthItsPreviewMeasured) {
    openTracks(0); // Chill: its third track came without a duration
    // The length is filed under the track's address, so the list has to be loaded first, and it
    // must be in the table before the preview starts the read.
    lengths[urlOf(3)] = 93.25;
    ASSERT_FALSE(tracks->viewModel()->audios[3].duration);
    clickPlay(3);
    // The measured length reaches the view model some time after the click. Choosing the row
    // before that could hand back a track without it.
    ASSERT_TRUE(waitUntil([&] { return tracks->viewModel()->audios[3].duration.has_value(); }));
    FakePreviewPlayers::ready(*players.current());
    clickRow(3);
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(handed[0]);
    EXPECT_EQ(handed[0]->name, "Chill 3");
    EXPECT_EQ(handed[0]->duration, 93.25);
    EXPECT_EQ(players.aliveCount(), 0) << "choosing stops the preview";
    EXPECT_FALSE(tracks->isVisible());
    EXPECT_FALSE(genres->isVisible()) << "both pickers close";
    // Deletion is deferred, and opening again overwrites both pointers, so the old pickers must be
    // seen to go before that.
    ASSERT_TRUE(waitUntil([&] { return isDeleted(genres) && isDeleted(tracks); }));

    // Not previewed: as the answer had it (none).
    openTracks(0);
    // The table still holds 93.25 for this track, so an empty duration shows that the earlier
    // measurement is not carried into a newly loaded list.
    clickRow(3);
    ASSERT_EQ(handed.size(), 2u);
    ASSERT_TRUE(handed[1]);
    EXPECT_FALSE(handed[1]->duration);
}

TEST_F(TrackPickerTest, NoMusicHandsBackNothing) {
    Audio earlier;
    earlier.id = 771;
    // Starting from a chosen track makes "No Music" a real change: the callback must still run,
    // once, with an empty value.
    openTracks(7, earlier);
    clickRow(0);
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_FALSE(handed[0]);
    ASSERT_TRUE(waitUntil([&] { return isDeleted(genres); }));
}

TEST_F(TrackPickerTest, BackStopsThePreviewAndShowsTheGenres) {
    openTracks(7);
    clickPlay(2);
    FakePreviewPlayers::ready(*players.current());
    QTest::mouseClick(tracks->backButton(), Qt::LeftButton);
    EXPECT_EQ(players.aliveCount(), 0);
    EXPECT_FALSE(tracks->isVisible());
    EXPECT_TRUE(genres->isVisible());
    EXPECT_TRUE(genres->scrollView()->isVisible());
    EXPECT_TRUE(handed.empty());
    // Only the track picker is deleted. The genre picker underneath stays open, ready for another
    // genre.
    ASSERT_TRUE(waitUntil([&] { return isDeleted(tracks); }));
}

// --- The volume sheet

class VolumeSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        Tessakit::localised.fileName = Tessakit::applicationTableName;
        // No length reader is given; the sheet's tests set the duration on the fake player's
        // record instead.
        screens.useFakes(players, nullptr);
        opener.resize(650, 650);
        opener.show();
    }
    void TearDown() override { Tessakit::localised.fileName = Tessakit::defaultTableName; }
    BGMCrossFadeViewController* open(int level, std::optional<std::string> url) {
        MusicVolumeRequest request;
        request.templateID = 4;
        request.audioLevel = level;
        request.audioURL = std::move(url);
        request.audioLevelChanged = [this](int reported) { levels.push_back(reported); };
        // The sheet is kept in a QPointer because it deletes itself after closing. The request's
        // callback writes to `levels`, one entry for each report.
        sheet = qobject_cast<BGMCrossFadeViewController*>(openVolumeSheet(&opener, QRect(0, 520, 650, 130), request));
        return sheet;
    }
    // What the slider does when the user lets go of it at `position` (thousandths).
    void release(int position) {
        // Marking the slider as held and then letting go makes Qt emit its released signal, which
        // setting the value alone would not do.
        sheet->slider()->setSliderDown(true);
        sheet->slider()->setSliderPosition(position);
        sheet->slider()->setSliderDown(false);
    }

    MusicScreensScope screens;
    FakePreviewPlayers players;
    QWidget opener;
    QPointer<BGMCrossFadeViewController> sheet;
    std::vector<int> levels;
};

TEST_F(VolumeSheetTest, SliderValuesBecomeWholePercentsCutDown) {
    // Plain truncation of value * 100 fails for some of these: 0.29 * 100 is slightly below 29 in
    // a double and would give 28, and 0.57 and 0.58 behave alike. Rounding to the nearest is no
    // answer either, as 0.9999 must stay 99. Values outside 0 to 1 are clamped.
    const std::vector<std::pair<double, int>> cases = {
        {0.0, 0},    {0.004, 0},   {0.01, 1},  {0.29, 29}, {0.57, 57}, {0.58, 58},
        {0.999, 99}, {0.9999, 99}, {1.0, 100}, {-0.2, 0},  {1.5, 100},
    };
    for (const auto& [value, level] : cases) {
        EXPECT_EQ(BGMCrossFadeViewController::levelForSliderValue(value), level) << value;
    }
    // Every position of the slider gives its own whole percent, cut down.
    for (int position = 0; position <= BGMCrossFadeViewController::sliderSteps; ++position) {
        // The integer division is the expected cut: 299 gives 29, 999 gives 99, and 100 is reached
        // only at 1000.
        ASSERT_EQ(BGMCrossFadeViewController::levelForSliderValue(static_cast<double>(position) / 1000), position / 10)
            << position;
    }
}

TEST_F(VolumeSheetTest, OpensAtTheCardsVolumeAndReportsEachRelease) {
    open(80, "http://127.0.0.1:1/music/701.mp3");
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->geometry(), QRect(0, 520, 650, 130));
    EXPECT_EQ(sheet->templateID, 4);
    EXPECT_DOUBLE_EQ(sheet->sliderValue(), 0.8);
    EXPECT_EQ(sheet->volumeText(), "volume 80%");
    // The label holds rich text, so the colour's name appears in its markup, while volumeText()
    // gives the plain wording.
    EXPECT_TRUE(sheet->volumeLabel()->text().contains(BGMCrossFadeViewController::accentColor.name()))
        << "the percentage in the accent colour";
    EXPECT_EQ(sheet->windowTitle(), "Background Music Cross-fade");
    ASSERT_TRUE(sheet->playButton());
    ASSERT_EQ(players.made.size(), 1u);
    EXPECT_DOUBLE_EQ(players.made[0]->volume, 0.8);
    EXPECT_FALSE(players.made[0]->playing) << "the preview waits for the button";
    saveScreenshot(opener, "music-volume-sheet");

    // A drag reports nothing until the slider is let go; then the level, the label and the
    // preview's volume follow at once.
    sheet->slider()->setSliderDown(true);
    sheet->slider()->setSliderPosition(400);
    sheet->slider()->setSliderPosition(999);
    EXPECT_TRUE(levels.empty());
    sheet->slider()->setSliderDown(false);
    // Two moves while held lead to a single report, for the last position: 999 thousandths, cut
    // down to 99.
    EXPECT_EQ(levels, std::vector<int>{99});
    EXPECT_EQ(sheet->audioLevel, 99);
    EXPECT_EQ(sheet->volumeText(), "volume 99%");
    // The preview takes the slider's exact value, not the whole percent that is reported, hence
    // 0.999 beside a level of 99.
    EXPECT_DOUBLE_EQ(players.made[0]->volume, 0.999);

    release(1000);
    release(290);
    release(0);
    // The 99 is from the drag above; 1000, 290 and 0 then add 100, 29 and 0 in order, with one
    // entry for each release.
    EXPECT_EQ(levels, (std::vector<int>{99, 100, 29, 0}));
    EXPECT_DOUBLE_EQ(players.made[0]->volume, 0);
}

TEST_F(VolumeSheetTest, WithoutMusicThereIsNoPreviewButTheSliderReports) {
    open(10, std::nullopt);
    // Without an address the sheet makes neither a button nor a player, so code that touches
    // either must allow for null.
    EXPECT_FALSE(sheet->playButton());
    EXPECT_TRUE(players.made.empty());
    EXPECT_EQ(sheet->volumeText(), "volume 10%");
    saveScreenshot(opener, "music-volume-sheet-no-music");
    release(550);
    EXPECT_EQ(levels, std::vector<int>{55});
}

TEST_F(VolumeSheetTest, ThePreviewPlaysAndPausesAndClosingStopsIt) {
    open(40, "http://127.0.0.1:1/music/701.mp3");
    auto player = players.made.at(0);
    player->duration = 20;
    FakePreviewPlayers::ready(*player);
    // The observer is there as soon as the track is ready, before anything plays.
    EXPECT_TRUE(sheet->hasProgressObserver());

    QTest::mouseClick(sheet->playButton(), Qt::LeftButton);
    EXPECT_TRUE(player->playing);
    EXPECT_EQ(sheet->playButton()->iconState(), State::stop);
    player->time = 5;
    // 5 of 20 seconds is exactly 0.25. The ring follows the player at intervals, so the test waits
    // for it.
    ASSERT_TRUE(waitUntil([&] { return sheet->playButton()->strokeEnd() == 0.25; }));
    // Unlike in the track picker, the button only pauses: the same player stays alive, and the
    // third click resumes it.
    QTest::mouseClick(sheet->playButton(), Qt::LeftButton);
    EXPECT_FALSE(player->playing);
    EXPECT_EQ(sheet->playButton()->iconState(), State::play);
    QTest::mouseClick(sheet->playButton(), Qt::LeftButton);
    EXPECT_TRUE(player->playing);

    // Leaves exactly one report behind, so that any further one made by closing would show in
    // `levels`.
    release(700);
    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    EXPECT_FALSE(player->alive) << "closing stops the sound";
    EXPECT_FALSE(sheet->isVisible());
    ASSERT_TRUE(waitUntil([&] { return isDeleted(sheet); }));
    EXPECT_EQ(levels, std::vector<int>{70}) << "closing reports nothing more";
}

TEST(AudioPlayButton, FlipsItsIconAndMovesItsRing) {
    AudioPlayButton button;
    button.resize(30, 30);
    EXPECT_EQ(button.iconState(), State::play);
    button.viewClicked();
    EXPECT_EQ(button.iconState(), State::stop);
    EXPECT_TRUE(button.isIconAnimating());
    // Setting a state without animation must also end the one still running from the click.
    button.setState(State::play, false);
    EXPECT_FALSE(button.isIconAnimating());

    button.setProgress(0.6, true);
    // strokeEnd() is the target and changes at once, while presentationStrokeEnd() is what is
    // drawn on the way there. The next check relies on no event loop running in between, or the
    // ring might already have arrived.
    EXPECT_DOUBLE_EQ(button.strokeEnd(), 0.6);
    EXPECT_LT(button.presentationStrokeEnd(), 0.6) << "the ring moves there";
    ASSERT_TRUE(waitUntil([&] { return button.presentationStrokeEnd() == 0.6; }, 2s));
    button.setProgress(0, false);
    EXPECT_DOUBLE_EQ(button.presentationStrokeEnd(), 0);
    // Dividing the time by an unknown duration gives NaN, which must leave the ring empty instead
    // of reaching the drawing code.
    button.setProgress(std::nan(""), false);
    EXPECT_DOUBLE_EQ(button.strokeEnd(), 0);

    // The icons sit in the middle: the triangle a little right of centre, the square centred.
    const QRectF play = AudioPlayButton::playIconPath({30, 30}).boundingRect();
    const QRectF stop = AudioPlayButton::stopIconPath({30, 30}).boundingRect();
    EXPECT_NEAR(play.width(), 12, 1);
    EXPECT_NEAR(play.height(), 13.5, 1);
    // 15 is the middle of the 30 wide button. A triangle pointing right has most of its area on
    // its left, so its box has to sit further right to look centred.
    EXPECT_GT(play.center().x(), 15);
    EXPECT_NEAR(stop.center().x(), 15, 0.01);
    EXPECT_NEAR(stop.width(), 12, 1);
}

} // namespace
} // namespace ov::test
