#include "app/UploadStartup.h"
#include "platform/store/CoreDataDefault.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"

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
    platform::CoreDataDefault store(root / "store");
    CoreDataManager coreData(store);
    platform::ManualNetworkSource* source = nullptr;
    NetworkObserver network([&] {
        auto made = std::make_unique<platform::ManualNetworkSource>(
            platform::NetworkPath{false, platform::InterfaceKind::none});
        source = made.get();
        return made;
    });
    VideoUploadManagerEnvironment uploadEnvironment;
    uploadEnvironment.coreDataManager = &coreData;
    uploadEnvironment.networkObserver = &network;
    const platform::RecordingOwner account{5, std::string("owner@example.test")};
    uploadEnvironment.signedInAccount = [account] { return account; };
    auto uploads = VideoUploadManager::make(uploadEnvironment);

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
    UploadStartup::fillRecordingEnvironment(environment, {uploads, &coreData, &network});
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
    auto manager = UploadStartup::makeRecordingManager(RecordingManagerEnvironment{}, {uploads, &coreData, &network});
    ASSERT_TRUE(manager);
    // Both wait until start-up has handed over to the event loop.
    EXPECT_FALSE(network.pathMonitor().isRunning());
    EXPECT_EQ(uploads->sessionCount(), 0u);
    ASSERT_TRUE(waitUntil([&] { return network.pathMonitor().isRunning(); }))
        << "nothing would ever be sent without the monitor";
    ASSERT_TRUE(waitUntil([&] { return uploads->sessionCount() == 1u; })) << "the earlier recording is resumed";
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

} // namespace
} // namespace ov::test
