// The music choice's model against the local back end (the genres, the rows of a track list, the
// answers that must not count) and the genre picker offscreen, with a stand-in track picker.
#include "Tessakit/Localized.h"
#include "backend/BackendTestSupport.h"
#include "foundation/controls/Screenshots.h"
#include "support/DeferredDeletion.h"
#include "templates/ChooseGenreViewController.h"
#include "templates/MusicPickers.h"
#include "templates/SelectAudioViewModel.h"

#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

const std::string email = "music@x.io";

// Builds one entry of the answer's "audio" array. The id goes into the key and the url, so
// track(1, "One") gets the key "music/1.mp3". There is no "duration" field, and a test can erase
// another field to make the entry invalid.
json track(long long id, const std::string& name) {
    return {{"id", id},
            {"name", name},
            {"bucket", "b"},
            {"key", "music/" + std::to_string(id) + ".mp3"},
            {"url", "http://127.0.0.1:1/" + std::to_string(id) + ".mp3"}};
}

// Takes the names in row order with the "no music" row included, so one comparison checks the
// count, the order and the first row together.
std::vector<std::string> rowNames(const SelectAudioViewModel& model) {
    std::vector<std::string> names;
    for (const auto& audio : model.audios) names.push_back(audio.name);
    return names;
}

// Signs in to the local back end and records what the model reports: each success adds to
// delivered, each failure to errors. load() depends on both observers, because it waits for one of
// these lists to grow.
class MusicModelTest : public SignedInBackendTest {
protected:
    MusicModelTest() : SignedInBackendTest(email, "tok-music") {}
    void SetUp() override {
        SignedInBackendTest::SetUp();
        // This setting is shared beyond the fixture, so TearDown puts the default table name back
        // for the tests that run later.
        Tessakit::localised.fileName = Tessakit::applicationTableName;
        model = SelectAudioViewModel::make(7, requests);
        model->audiosBindable->observer = [this](const std::vector<Audio>& tracks) { delivered.push_back(tracks); };
        model->errorBindable->observer = [this](const OVError& error) { errors.push_back(error); };
    }
    void TearDown() override {
        Tessakit::localised.fileName = Tessakit::defaultTableName;
        SignedInBackendTest::TearDown();
    }
    // Runs one fetch to its end, whether it succeeds or fails. Any report ends the wait, including
    // one from an earlier fetch that is still open. The ASSERT leaves only this helper on a
    // timeout; the calling test goes on.
    void load(AudioGenre genre) {
        // Counted before the fetch starts, so that even a report made during fetchAudios() ends
        // the wait.
        const auto before = delivered.size() + errors.size();
        model->selectedGenre = genre;
        model->fetchAudios();
        ASSERT_TRUE(waitUntil([&] { return delivered.size() + errors.size() > before; }));
    }

    // Declared before the model, so it is destroyed after the fixture lets go of the model.
    VideoTemplatesRequestManager requests;
    std::shared_ptr<SelectAudioViewModel> model;
    // One entry for each successful load, so size() counts the deliveries and back() is the latest
    // one.
    std::vector<std::vector<Audio>> delivered;
    std::vector<OVError> errors;
};

TEST_F(MusicModelTest, FourteenGenresInTheirOrderEachAskedForByItsLowerCaseName) {
    // The position in this table is part of the check. The picker's rows use the same order,
    // counted from 0, which is why the tests below click row 5 for Fantasy and row 13 for World.
    const std::vector<std::pair<AudioGenre, std::string>> expected = {{AudioGenre::chill, "Chill"},
                                                                      {AudioGenre::classical, "Classical"},
                                                                      {AudioGenre::comedy, "Comedy"},
                                                                      {AudioGenre::country, "Country"},
                                                                      {AudioGenre::electronic, "Electronic"},
                                                                      {AudioGenre::fantansy, "Fantasy"},
                                                                      {AudioGenre::horror, "Horror"},
                                                                      {AudioGenre::jazz, "Jazz"},
                                                                      {AudioGenre::miscellaneous, "Miscellaneous"},
                                                                      {AudioGenre::percussion, "Percussion"},
                                                                      {AudioGenre::rock, "Rock"},
                                                                      {AudioGenre::romantic, "Romantic"},
                                                                      {AudioGenre::upbeat, "Upbeat"},
                                                                      {AudioGenre::world, "World"}};
    // Stops the test on a different count, since the loop indexes genres by the size of the
    // expected table.
    ASSERT_EQ(model->genres.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(model->genres[i], expected[i].first) << i;
        EXPECT_EQ(description(model->genres[i]), expected[i].second) << i;
    }
    // The state before any choice: Jazz is preselected, and 7 is the template id that SetUp passed
    // to make().
    EXPECT_EQ(model->selectedGenre, AudioGenre::jazz);
    EXPECT_EQ(model->templateID, 7);

    // "Fantasy" is asked for as "fantasy", the display name, not the case's spelling.
    for (AudioGenre genre : {AudioGenre::fantansy, AudioGenre::world}) {
        // Forgets the requests of the previous round, so that sent[0] belongs to this genre.
        backend.clearRequests();
        load(genre);
        const auto sent = backend.requests();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, "GET");
        EXPECT_EQ(sent[0].path, "/media/library");
        EXPECT_EQ(sent[0].queryFields().at("genre"), genre == AudioGenre::world ? "world" : "fantasy");
    }
    // World was loaded last, so its tracks are the ones that remain.
    EXPECT_EQ(rowNames(*model), (std::vector<std::string>{"No Music", "World 1", "World 2", "World 3"}));
}

TEST_F(MusicModelTest, RowsAreNoMusicThenTheTracksAndALaterLoadReplacesThem) {
    load(AudioGenre::horror); // the local back end has no horror music
    ASSERT_EQ(model->audios.size(), 1u);
    EXPECT_TRUE(SelectAudioViewModel::isNoMusic(model->audios[0]));
    EXPECT_TRUE(delivered.back().empty()) << "the delivered list has no 'no music' entry";

    load(AudioGenre::chill);
    EXPECT_EQ(rowNames(*model), (std::vector<std::string>{"No Music", "Chill 1", "Chill 2", "Chill 3"}));
    EXPECT_EQ(delivered.back().size(), 3u);
    // Row 3 is the third track, because row 0 is "no music": three delivered tracks make four
    // rows.
    EXPECT_FALSE(model->audios[3].duration) << "its answer had a null duration";
    load(AudioGenre::rock);
    EXPECT_EQ(rowNames(*model), (std::vector<std::string>{"No Music", "Rock 1", "Rock 2", "Rock 3"}));

    const Audio none = model->audios[0];
    EXPECT_EQ(none.id, -11111111);
    EXPECT_EQ(none.bucket, "");
    EXPECT_EQ(none.key, "");
    EXPECT_EQ(none.url, "file://no/file/path");
    EXPECT_FALSE(none.duration);
    // A track is "no music" only with both the id and the name.
    Audio namedLikeIt = model->audios[1];
    namedLikeIt.name = "No Music";
    EXPECT_FALSE(SelectAudioViewModel::isNoMusic(namedLikeIt));
    Audio numberedLikeIt = model->audios[1];
    numberedLikeIt.id = Audio::noMusicID;
    EXPECT_FALSE(SelectAudioViewModel::isNoMusic(numberedLikeIt));
}

TEST_F(MusicModelTest, AFailedLoadReportsItsErrorAndKeepsTheRows) {
    // A good load comes first, so that there are rows which a failed load could wrongly clear.
    load(AudioGenre::rock);
    // The second track lacks "bucket": the whole list fails, nothing of it is shown.
    json broken = json::array({track(1, "One"), track(2, "Two")});
    broken[1].erase("bucket");
    backend.answerJSON("GET", "/media/library", {{"status", true}, {"audio", broken}}, 200, 1);
    load(AudioGenre::rock);
    // One error shows that the load ended through the error observer and not through a delivery.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_FALSE(errors[0].localizedDescription.empty());
    EXPECT_EQ(rowNames(*model), (std::vector<std::string>{"No Music", "Rock 1", "Rock 2", "Rock 3"}));

    // Here the "audio" field is missing altogether. A true "status" is not enough: the answer
    // counts as a parsing error.
    backend.answerJSON("GET", "/media/library", {{"status", true}}, 200, 1);
    load(AudioGenre::rock);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1].type, ErrorType::dataParsing);
}

TEST_F(MusicModelTest, OnlyTheNewestLoadCounts) {
    // The user picks Jazz, goes back and picks Rock before Jazz's answer comes: the late Jazz
    // answer must not replace the Rock tracks.
    backend.delay("GET", "/media/library", 1500, {{"status", true}, {"audio", json::array({track(1, "Late jazz")})}},
                  1);
    model->selectedGenre = AudioGenre::jazz;
    // Called directly and not through load(), which would wait for the very answer that is held
    // back.
    model->fetchAudios();
    // The Jazz request must be the one the back end holds back, so Rock is asked only once it
    // has arrived (requests on separate connections may arrive in either order).
    ASSERT_TRUE(waitUntil([&] { return backend.requests().size() == 1; }));
    load(AudioGenre::rock);
    EXPECT_EQ(rowNames(*model), (std::vector<std::string>{"No Music", "Rock 1", "Rock 2", "Rock 3"}));
    ASSERT_TRUE(waitUntil([&] { return backend.requests().size() == 2; }));
    // Longer than the 1500 ms delay, which began before Rock was loaded, so the late Jazz answer
    // has had time to arrive when the rows are compared again.
    spinEventLoop(2000ms);
    EXPECT_EQ(rowNames(*model), (std::vector<std::string>{"No Music", "Rock 1", "Rock 2", "Rock 3"}));
    // The late answer must not reach the observer either: the single delivery is Rock's.
    EXPECT_EQ(delivered.size(), 1u);
}

TEST_F(MusicModelTest, TheCheckMarkAndTheChoiceHandedBack) {
    load(AudioGenre::rock);
    // Nothing chosen before: the "no music" row.
    for (std::size_t row = 0; row < model->audios.size(); ++row) EXPECT_EQ(model->isChecked(row), row == 0) << row;
    // A chosen track: the row with its id, whatever else differs.
    Audio earlier = model->audios[2];
    earlier.name = "renamed";
    earlier.url = "http://elsewhere/x.mp3";
    model->selectedAudio = earlier;
    for (std::size_t row = 0; row < model->audios.size(); ++row) EXPECT_EQ(model->isChecked(row), row == 2) << row;

    std::vector<std::optional<Audio>> handed;
    model->audioSelectionHandler = [&](const std::optional<Audio>& audio) { handed.push_back(audio); };
    // Row 0 hands over an empty optional, while row 3 hands over the track itself. The handler is
    // called in both cases.
    model->chooseRow(0);
    model->chooseRow(3);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_FALSE(handed[0]) << "no music hands nothing";
    ASSERT_TRUE(handed[1]);
    EXPECT_EQ(handed[1]->name, "Rock 3");

    // Set only so that the reset has an index path to clear, along with the rows and the last
    // delivered value.
    model->selectedIndexPath = IndexPath{2, 0};
    model->resetForNewList();
    EXPECT_TRUE(model->audios.empty());
    EXPECT_FALSE(model->selectedIndexPath);
    EXPECT_FALSE(model->audiosBindable->value());
}

// --- The genre picker

// What the genre picker asked the pickers layer for.
struct TrackPickerCall {
    AudioGenre genre;
    // The picker passes these two callbacks to the factory. The tests call them in place of a user
    // who goes back or chooses a track.
    std::function<void()> back;
    std::function<void()> chosen;
    // Becomes null if the view is deleted, so a test can check that the view still exists before
    // using it.
    QPointer<QWidget> view;
};

// Opens a real genre picker over a plain widget and swaps the track picker for an empty view that
// records its call. The picker is not given the inherited model, so tests read its state through
// picker->viewModel().
class GenrePickerTest : public MusicModelTest {
protected:
    void SetUp() override {
        MusicModelTest::SetUp();
        // The factories are shared, and the replacement captures this fixture. TearDown has to
        // restore them, or a later call would reach a destroyed fixture.
        saved = musicPickerFactories();
        musicPickerFactories().makeTrackPicker = [this](std::shared_ptr<SelectAudioViewModel> m,
                                                        std::function<void()> back, std::function<void()> chosen,
                                                        QWidget* parent) -> QWidget* {
            auto* view = new QWidget(parent);
            // The genre is copied at the time of the call, so a later choice in the same model
            // does not change what was recorded.
            calls.push_back({m->selectedGenre, std::move(back), std::move(chosen), view});
            return view;
        };
        // The expected geometry of the picker follows from this size. The opener must also be
        // shown, because isVisible() is false for a child of a hidden window.
        opener.resize(650, 650);
        opener.show();
        picker = openGenrePicker(&opener, 7, requests, std::nullopt,
                                 [this](const std::optional<Audio>& audio) { handed.push_back(audio); });
    }
    void TearDown() override {
        musicPickerFactories() = saved;
        MusicModelTest::TearDown();
    }
    QWidget* row(int index) { return picker->tableView()->viewAtRow(index); }
    // Scrolls first, because the picker is 300 high and a late row such as 13 may lie outside the
    // visible part. The click point is relative to the row, near its top left corner.
    void clickRow(int index) {
        picker->scrollView()->ensureWidgetVisible(row(index));
        QTest::mouseClick(row(index), Qt::LeftButton, {}, QPoint(20, 10));
    }

    MusicPickerFactories saved;
    std::vector<TrackPickerCall> calls;
    std::vector<std::optional<Audio>> handed;
    QWidget opener;
    // The picker is deleted after it closes, so it is watched through a QPointer and not owned
    // here.
    QPointer<ChooseGenreViewController> picker;
};

TEST_F(GenrePickerTest, ListsTheGenresAtTheBottomOfItsOpener) {
    // Full width and 300 high at the lower edge: 650 - 300 puts the top at 350.
    EXPECT_EQ(picker->geometry(), QRect(0, 350, 650, 300));
    EXPECT_EQ(picker->titleLabel()->text(), "Choose Genre");
    ASSERT_EQ(picker->tableView()->rowCount(), 14);
    for (int i = 0; i < 14; ++i) {
        auto* text = row(i)->findChild<QLabel*>("genreText");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->text().toStdString(), description(allAudioGenres[static_cast<std::size_t>(i)]));
    }
    saveScreenshot(*picker, "music-genre-picker");
}

TEST_F(GenrePickerTest, AGenreOpensItsTrackPickerAndBackShowsTheGenresAgain) {
    clickRow(5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].genre, AudioGenre::fantansy);
    EXPECT_EQ(picker->viewModel()->selectedGenre, AudioGenre::fantansy);
    ASSERT_TRUE(calls[0].view);
    // The track picker is a child that covers the whole genre picker, whose own list, title and
    // cancel button are hidden meanwhile.
    EXPECT_EQ(calls[0].view->parentWidget(), picker.data());
    EXPECT_EQ(calls[0].view->geometry(), picker->rect());
    EXPECT_FALSE(picker->scrollView()->isVisible());
    EXPECT_FALSE(picker->cancelButton()->isVisible());
    EXPECT_FALSE(picker->titleLabel()->isVisible());

    calls[0].back();
    EXPECT_TRUE(picker->scrollView()->isVisible());
    EXPECT_TRUE(picker->cancelButton()->isVisible());
    EXPECT_TRUE(picker->titleLabel()->isVisible());

    // A new track picker for every genre.
    clickRow(13);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].genre, AudioGenre::world);

    // A choice in the track picker closes the genre picker too.
    calls[1].chosen();
    // Hidden at once but deleted later, so the deletion needs a wait with the event loop running.
    EXPECT_FALSE(picker->isVisible());
    ASSERT_TRUE(waitUntil([&] { return isDeleted(picker); }));
}

TEST_F(GenrePickerTest, OnlyASingleRowOpensATrackPicker) {
    // Calls the selection handler directly with cases that clicks do not produce here: no row, two
    // rows, and 14, which is one past the last row, 13.
    picker->tableViewSelectionDidChange({});
    picker->tableViewSelectionDidChange({2, 3});
    picker->tableViewSelectionDidChange({14});
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(picker->scrollView()->isVisible());
}

TEST_F(GenrePickerTest, CancelClosesWithoutAChoice) {
    QTest::mouseClick(picker->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(picker->isVisible());
    ASSERT_TRUE(waitUntil([&] { return isDeleted(picker); }));
    // Not even an empty optional may arrive, since that would mean that "no music" was chosen.
    EXPECT_TRUE(handed.empty());
    EXPECT_TRUE(calls.empty());
}

} // namespace
} // namespace ov::test
