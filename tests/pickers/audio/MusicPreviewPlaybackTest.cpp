// The music previews play real sound through the project's media player on the tests' sound
// server: one track at a time in the track picker (one sound stream of this process), and the
// volume sheet's preview at the chosen volume.
#include "Tessakit/Localized.h"
#include "backend/BackendTestSupport.h"
#include "pickers/BGMCrossFadeViewController.h"
#include "pickers/ChooseAudioViewController.h"
#include "pickers/MusicPickersTestSupport.h"
#include "support/DeferredDeletion.h"
#include "support/MediaChecks.h"
#include "support/PlayedMedia.h"
#include "templates/ChooseGenreViewController.h"

#include <QPointer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>

namespace ov::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The sound streams this process has open on the sound server.
int soundStreamsOfThisProcess() {
    // The quotes around the pid belong to the needle, so pid 12 does not match a stream of pid
    // 123. Output that lacks the pid, empty output included, counts as 0.
    const auto listed = runMediaTool("pactl", {"list", "sink-inputs"});
    const std::string needle = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
    int count = 0;
    // Each search starts one character past the last hit, so a stream is counted once and the loop
    // ends at npos.
    for (auto at = listed.standardOutput.find(needle); at != std::string::npos;
         at = listed.standardOutput.find(needle, at + 1)) {
        ++count;
    }
    return count;
}

// Signs in, encodes two short tones with ffmpeg and keeps their file URLs in urls, so the pickers
// have real tracks to play. Both tests then poll the player and the sound server, because playback
// and stream changes arrive with a delay.
class MusicPreviewPlayback : public SignedInBackendTest {
protected:
    MusicPreviewPlayback() : SignedInBackendTest("music-sound@x.io", "tok-music-sound") {}
    void SetUp() override {
        if (!std::getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the tests' sound server: run ./test.sh";
        SignedInBackendTest::SetUp();
        // This table name is shared by the whole process, so TearDown puts the default back for
        // the tests that follow.
        Tessakit::localised.fileName = Tessakit::applicationTableName;
        folder = makeTempDir("ov-music");
        for (int i = 1; i <= 2; ++i) {
            const auto file = folder / ("tone-" + std::to_string(i) + ".m4a");
            // The tones are 330 Hz and 660 Hz and last 4 seconds, the length the track picker test
            // expects to be measured. The "file:" prefix makes ffmpeg take the rest as a plain
            // path.
            const auto written =
                runMediaTool("ffmpeg", {"-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=" + std::to_string(330 * i) + ":sample_rate=48000:duration=4",
                                        "-c:a", "aac", "file:" + file.string()});
            // A fatal failure here ends SetUp, and the test body does not run.
            ASSERT_TRUE(written.succeeded()) << written.describeFailure("ffmpeg");
            urls.push_back(QUrl::fromLocalFile(QString::fromStdString(file.string())).toString().toStdString());
        }
        playedMedia = true;
        opener.resize(650, 650);
        opener.show();
    }
    void TearDown() override {
        Tessakit::localised.fileName = Tessakit::defaultTableName;
        // TearDown also runs after a skip, when no folder was made and the path is still empty.
        if (!folder.empty()) fs::remove_all(folder);
        SignedInBackendTest::TearDown();
    }

    MusicScreensScope screens;
    fs::path folder;
    std::vector<std::string> urls;
    VideoTemplatesRequestManager requests;
    // Declared last, so it is destroyed first, while requests and screens still exist.
    QWidget opener;
};

TEST_F(MusicPreviewPlayback, TheTrackPickerPlaysOneTrackAtATime) {
    json audio = json::array();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        audio.push_back({{"id", 900 + static_cast<int>(i)},
                         {"name", "Tone " + std::to_string(i + 1)},
                         {"bucket", "b"},
                         {"key", "k"},
                         {"url", urls[i]}});
    }
    backend.answerJSON("GET", "/media/library", {{"status", true}, {"audio", audio}});
    std::vector<std::optional<Audio>> handed;
    QPointer<ChooseGenreViewController> genres = openGenrePicker(
        &opener, 1, requests, std::nullopt, [&](const std::optional<Audio>& a) { handed.push_back(a); });
    genres->tableViewSelectionDidChange({0});
    QPointer<ChooseAudioViewController> tracks = qobject_cast<ChooseAudioViewController*>(genres->trackPicker());
    ASSERT_TRUE(tracks);
    // Two tracks give three rows: row 0 comes before them, so cell 1 is "Tone 1" and cell 2 is
    // "Tone 2".
    ASSERT_TRUE(waitUntil([&] { return tracks->tableView()->rowCount() == 3; }));

    QTest::mouseClick(tracks->cell(1)->playButton, Qt::LeftButton);
    // The player may not exist yet, so the pointer is tested before its time on every poll.
    ASSERT_TRUE(waitUntil([&] { return tracks->audioPlayer() && tracks->audioPlayer()->currentTime() > 0.3; }, 20s));
    EXPECT_TRUE(waitUntil([&] { return tracks->cell(1)->playButton->strokeEnd() > 0; }, 5s)) << "the ring follows";
    EXPECT_TRUE(waitUntil([&] { return soundStreamsOfThisProcess() == 1; }, 10s));

    QTest::mouseClick(tracks->cell(2)->playButton, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return tracks->audioPlayer() && tracks->audioPlayer()->currentTime() > 0.3; }, 20s));
    EXPECT_EQ(tracks->cell(1)->playButton->strokeEnd(), 0);
    EXPECT_TRUE(waitUntil([&] { return soundStreamsOfThisProcess() == 1; }, 10s)) << "only the second track sounds";
    // The preview measured the track's length; the choice carries it.
    ASSERT_TRUE(waitUntil([&] { return tracks->viewModel()->audios[2].duration.has_value(); }, 10s));
    // At 48000 Hz, 4 seconds are 192000 samples, or 187.5 AAC frames of 1024, so the measured
    // length may differ slightly from 4.0.
    EXPECT_NEAR(*tracks->viewModel()->audios[2].duration, 4.0, 0.1);

    // This click goes to the row itself and chooses the track; the earlier ones went to the play
    // button.
    QTest::mouseClick(tracks->cell(2), Qt::LeftButton, {}, QPoint(300, 10));
    // Exactly one call also shows that the two preview clicks handed nothing over.
    ASSERT_EQ(handed.size(), 1u);
    ASSERT_TRUE(handed[0]);
    EXPECT_EQ(handed[0]->name, "Tone 2");
    EXPECT_TRUE(waitUntil([&] { return soundStreamsOfThisProcess() == 0; }, 10s)) << "choosing ends the sound";
}

TEST_F(MusicPreviewPlayback, TheVolumeSheetPlaysAtTheChosenVolume) {
    MusicVolumeRequest request;
    // The level is a percentage: 30 must reach the player as volume 0.3.
    request.audioLevel = 30;
    request.audioURL = urls[0];
    std::vector<int> levels;
    request.audioLevelChanged = [&](int level) { levels.push_back(level); };
    QPointer<BGMCrossFadeViewController> sheet =
        qobject_cast<BGMCrossFadeViewController*>(openVolumeSheet(&opener, QRect(0, 520, 650, 130), request));
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(sheet->audioPlayer());
    EXPECT_NEAR(sheet->audioPlayer()->volume(), 0.3, 0.001);
    ASSERT_TRUE(waitUntil([&] { return sheet->hasProgressObserver(); }, 20s)) << "the track became ready";

    QTest::mouseClick(sheet->playButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return sheet->audioPlayer()->currentTime() > 0.3; }, 20s));
    EXPECT_TRUE(waitUntil([&] { return sheet->playButton()->strokeEnd() > 0; }, 5s));
    // Press, move and release imitate a drag. Position 650 becomes level 65 and volume 0.65, ten
    // slider steps to a level, and the callback gets that level once.
    sheet->slider()->setSliderDown(true);
    sheet->slider()->setSliderPosition(650);
    sheet->slider()->setSliderDown(false);
    EXPECT_EQ(levels, std::vector<int>{65});
    EXPECT_NEAR(sheet->audioPlayer()->volume(), 0.65, 0.001);

    QTest::mouseClick(sheet->closeButton(), Qt::LeftButton);
    // The sheet may be deleted some time after the click, so its end is polled for before the
    // stream count.
    EXPECT_TRUE(waitUntil([&] { return isDeleted(sheet); }));
    EXPECT_TRUE(waitUntil([&] { return soundStreamsOfThisProcess() == 0; }, 10s));
}

} // namespace
} // namespace ov::test
