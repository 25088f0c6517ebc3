#include "app/UploadStartup.h"
#include "platform/store/RecordingOwnerFile.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"
#include "support/UploadStack.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// Start-up gives the recording manager the upload pipeline and, once the event loop runs,
// starts the network monitor the uploads wait for and resumes what an earlier run left with the
// new recording manager as delegate (held back here: the network is down).
TEST(UploadStartupTest, FillsTheRecordingManagerStartsTheMonitorAndResumesEarlierUploads) {
    const auto root = makeTempDir("ov-startup");
    const platform::RecordingOwner account{5, std::string("owner@example.test")};
    OfflineUploads offline(root / "store", account);
    auto& [store, coreData, source, network, uploads] = offline;

    // The earlier run: a recording of the signed-in account with one chunk, never registered.
    platform::RecordConfiguration row;
    row.ownerUserID = account.userID;
    row.ownerEmail = account.email;
    row.fileDirectory = (root / "recording").string();
    std::filesystem::create_directories(root / "recording");
    const auto earlier = *store.insert(row);
    const auto chunk = root / "recording" / "captured-01.mp4";
    std::ofstream(chunk) << "chunk";
    ASSERT_TRUE(coreData.createVideoChunk(chunk.string(), 1, earlier.objectID));

    RecordingManagerEnvironment environment;
    UploadStartup::fillRecordingEnvironment(environment, offline.parts());
    EXPECT_EQ(environment.uploadManager, uploads);
    EXPECT_EQ(environment.store, &store);
    ASSERT_TRUE(environment.system.isNetworkAvailable);
    const auto made = environment.createRecordConfiguration(RecordingPreferences{}, AdvancedPreferences{}, "Mic");
    ASSERT_TRUE(made);
    EXPECT_TRUE(store.recordConfiguration(made->objectID));
    EXPECT_EQ(store.recordConfiguration(made->objectID)->ownerUserID, account.userID) << "made under the account";
    EXPECT_EQ(store.recordConfiguration(made->objectID)->ownerEmail, account.email);
    store.remove(platform::StoreEntity::recordConfiguration, made->objectID);
    const auto isNetworkAvailable = environment.system.isNetworkAvailable;
    environment = {};

    EXPECT_FALSE(network.pathMonitor().isRunning());
    auto manager = UploadStartup::makeRecordingManager(RecordingManagerEnvironment{}, offline.parts());
    ASSERT_TRUE(manager);
    // Both wait until start-up has handed over to the event loop.
    EXPECT_FALSE(network.pathMonitor().isRunning());
    EXPECT_EQ(uploads->sessionCount(), 0u);
    ASSERT_TRUE(waitUntil([&] { return offline.network.pathMonitor().isRunning(); }))
        << "nothing would ever be sent without the monitor";
    ASSERT_TRUE(waitUntil([&] { return offline.uploads->sessionCount() == 1u; })) << "the earlier recording is resumed";
    EXPECT_FALSE(uploads->isUploading()) << "and does not block a new recording";
    manager.reset();
    uploads.reset();

    // The recording manager's network check follows the monitor.
    EXPECT_FALSE(isNetworkAvailable());
    source->setPath(platform::NetworkPath{true, platform::InterfaceKind::wifi});
    ASSERT_TRUE(waitUntil([&] { return isNetworkAvailable(); }));
    source->setPath(platform::NetworkPath{false, platform::InterfaceKind::none});
    ASSERT_TRUE(waitUntil([&] { return !isNetworkAvailable(); }));
    std::filesystem::remove_all(root);
}

// A store whose file is damaged is replaced at start: the user is told, and the recordings it
// knew, whose chunks are still in their folders beside it, are found again for the accounts
// their folders note. The signed-in account's is resumed; another account's, and one whose
// folder notes nobody (an earlier version made it), wait untouched and are joined locally.
TEST(UploadStartupTest, ARecordingOfAReplacedStoreIsFoundAgainForItsOwner) {
    namespace fs = std::filesystem;
    const auto root = makeTempDir("ov-startup");
    const auto data = root / "library" / "Orbel Video";
    const auto mine = data / "6F1C2A40-0000-4000-8000-00000000000A";
    const auto another = data / "6F1C2A40-0000-4000-8000-00000000000C";
    const auto older = data / "6F1C2A40-0000-4000-8000-00000000000D";
    const platform::RecordingOwner account{5, std::string("owner@example.test")};
    for (const auto& folder : {mine, another, older}) {
        fs::create_directories(folder);
        ASSERT_TRUE(writeTestMovie(folder / "captured-01.mp4", 1.0).succeeded());
    }
    ASSERT_TRUE(platform::writeRecordingOwner(mine, account));
    ASSERT_TRUE(platform::writeRecordingOwner(another, {9, std::string("other@example.test")}));
    std::ofstream(data / "OrbelVideo.sqlite", std::ios::binary) << std::string(8192, 'x');
    fs::create_directories(data / ".6F1C2A40-0000-4000-8000-00000000000B.removing");

    OfflineUploads offline(data, account);
    auto& store = offline.store;
    auto& uploads = offline.uploads;
    std::vector<std::pair<std::string, std::string>> notices;
    RecordingManagerEnvironment environment;
    environment.libraryFolder = root / "library";
    environment.moviesFolder = root / "movies";
    environment.system.showNotice = [&](const std::string& title, const std::string& text) {
        notices.emplace_back(title, text);
    };
    auto manager = UploadStartup::makeRecordingManager(std::move(environment), offline.parts());
    ASSERT_TRUE(waitUntil([&] { return uploads->sessionCount() == 1u; })) << "the recording is resumed";
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].second.find("moved to"), std::string::npos) << notices[0].second;
    const auto rows = store.recordConfigurations();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.fileDirectory.value_or(""));
        EXPECT_EQ(store.videoChunks(row.objectID).size(), 1u);
        if (row.fileDirectory == mine.string()) {
            EXPECT_EQ(row.ownerUserID, account.userID);
            EXPECT_EQ(row.ownerEmail, account.email);
            continue;
        }
        EXPECT_EQ(row.ownerUserID,
                  row.fileDirectory == another.string() ? std::optional<std::int64_t>(9) : std::nullopt);
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto joined = store.recordConfiguration(row.objectID);
                return joined && joined->concatenatedVideoURL && fs::exists(*joined->concatenatedVideoURL);
            },
            20s))
            << "the waiting recording is joined locally";
        EXPECT_TRUE(fs::exists(fs::path(*row.fileDirectory) / "captured-01.mp4")) << "its chunks wait for its owner";
        EXPECT_FALSE(store.s3VideoOf(row.objectID)) << "never registered under this account";
    }
    EXPECT_FALSE(fs::exists(data / ".6F1C2A40-0000-4000-8000-00000000000B.removing"));
    manager.reset();
    uploads.reset();
    fs::remove_all(root);
}

} // namespace
} // namespace ov::test
