// The home screen's rows of recordings that wait for another account: which recordings they
// are, what a row says, where "Open Folder" goes, and that deleting asks first.
#include "ListInput.h"

#include "foundation/controls/Button.h"
#include "foundation/controls/Screenshots.h"
#include "library/HomeViewController.h"
#include "library/WaitingRecordingsView.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLabel>

#include <fstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;

struct QuietTimer final : RepeatingTimer {
    void resume() override {}
    void restart() override {}
    void cancel() override {}
};

class WaitingRecordingsTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(root); }

    // A stored recording of `owner` with its folder of chunks and, when `joined`, its local copy.
    platform::RecordConfiguration recordingOf(std::optional<std::int64_t> owner, std::optional<std::string> email,
                                              bool joined = false) {
        platform::RecordConfiguration row;
        row.ownerUserID = owner;
        row.ownerEmail = email;
        const auto folder = root / ("recording-" + std::to_string(++made));
        fs::create_directories(folder);
        std::ofstream(folder / "captured-01.mp4") << "chunk";
        row.fileDirectory = folder.string();
        if (joined) {
            fs::create_directories(root / "Movies");
            const auto copy = root / "Movies" / ("copy-" + std::to_string(made) + ".mp4");
            std::ofstream(copy) << "copy";
            row.concatenatedVideoURL = copy.string();
        }
        return *store.insert(row);
    }

    fs::path root = makeTempDir("ov-waiting");
    platform::CoreDataDefault store{root / "store"};
    int made = 0;
};

// Listed: the recordings of other accounts and of an unknown owner whose upload has not ended;
// not the signed-in account's, not one still being recorded, not a processed or cancelled one.
TEST_F(WaitingRecordingsTest, TheRecordingsOfOtherAccountsWait) {
    const auto mine = recordingOf(7, "me@example.test");
    const auto theirs = recordingOf(8, "a@example.test");
    const auto unknown = recordingOf(std::nullopt, std::nullopt);
    const auto recordingNow = recordingOf(8, "a@example.test");
    const auto processed = recordingOf(8, "a@example.test");
    platform::S3Video video;
    video.recordConfiguration = processed.objectID;
    platform::VideoStatus status;
    ASSERT_TRUE(store.insert(video, &status));
    ASSERT_TRUE(store.setStatusFlag(status.objectID, platform::VideoStatusFlag::isCompressFinished, true));

    const auto waiting =
        WaitingRecordings::list(store, 7, [&](platform::ObjectID id) { return id == recordingNow.objectID; });
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].objectID, theirs.objectID);
    EXPECT_EQ(WaitingRecordings::waitingText(waiting[0]), "Waiting for a@example.test to sign in");
    EXPECT_EQ(waiting[1].objectID, unknown.objectID);
    EXPECT_EQ(WaitingRecordings::waitingText(waiting[1]), "Waiting for the account that made it to sign in");
    (void)mine;

    // Nobody signed in: every recording waits, the signed-in account's own too.
    EXPECT_EQ(WaitingRecordings::list(store, std::nullopt).size(), 4u);
}

// "Open Folder" shows the joined copy's folder once it exists, else the chunks' folder.
TEST_F(WaitingRecordingsTest, OpenFolderShowsTheLocalCopyOrTheChunks) {
    const auto joined = recordingOf(8, "a@example.test", true);
    const auto notJoined = recordingOf(8, "a@example.test");
    const auto waiting = WaitingRecordings::list(store, 7);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(WaitingRecordings::folderToOpen(waiting[0]), root / "Movies");
    EXPECT_EQ(WaitingRecordings::folderToOpen(waiting[1]), fs::path(*notJoined.fileDirectory));
    (void)joined;
}

// On the home screen: a row per waiting recording with its text and two buttons; "Delete" asks
// first, "Cancel" keeps everything, a yes removes the chunks and the row but keeps the copy.
TEST_F(WaitingRecordingsTest, HomeShowsThemAndDeletesOnlyAfterAsking) {
    const auto joined = recordingOf(8, "a@example.test", true);
    recordingOf(7, "me@example.test");

    std::vector<fs::path> opened;
    std::vector<std::string> asked;
    bool answer = false;
    HomeViewController::Environment environment;
    environment.timers = [](double, std::function<void()>) { return std::make_unique<QuietTimer>(); };
    environment.startBackgroundWork = false;
    environment.waitingRecordings.list = [&] { return WaitingRecordings::list(store, 7); };
    environment.waitingRecordings.openFolder = [&](const fs::path& folder) { opened.push_back(folder); };
    environment.waitingRecordings.confirmDelete = [&](const WaitingRecording& recording) {
        asked.push_back(WaitingRecordings::deleteInformativeText(recording));
        return answer;
    };
    environment.waitingRecordings.remove = [&](const WaitingRecording& recording) {
        return WaitingRecordings::remove(store, recording);
    };
    auto home = std::make_unique<HomeViewController>(environment, nullptr);
    home->resize(420, 500);
    home->show();

    auto* view = home->waitingRecordingsView();
    ASSERT_TRUE(view);
    ASSERT_TRUE(waitUntil([&] { return view->isVisible(); }));
    auto* row = view->rowOf(joined.objectID);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->findChild<QLabel*>("waitingText")->text(), "Waiting for a@example.test to sign in");
    saveScreenshot(*home, "home-waiting-recording");

    click(*row->findChild<Button*>("openFolder"));
    EXPECT_EQ(opened, (std::vector<fs::path>{root / "Movies"}));

    click(*row->findChild<Button*>("delete"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("a@example.test's account"), std::string::npos);
    EXPECT_TRUE(store.recordConfiguration(joined.objectID)) << "deleted without the user's yes";
    EXPECT_TRUE(fs::exists(*joined.fileDirectory));

    answer = true;
    click(*view->rowOf(joined.objectID)->findChild<Button*>("delete"));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_FALSE(store.recordConfiguration(joined.objectID));
    EXPECT_FALSE(fs::exists(*joined.fileDirectory));
    EXPECT_TRUE(fs::exists(*joined.concatenatedVideoURL)) << "the local copy stays";
    spinEventLoop(std::chrono::milliseconds(50));
    EXPECT_FALSE(view->isVisible()) << "nothing left waiting";
}

} // namespace
} // namespace ov::test
