#include "app/UploadStartup.h"
#include "platform/store/CoreDataDefault.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/NetworkObserver.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// The recording manager the screens reach through `shared()` is the one start-up made, with
// the upload pipeline; asking for it never makes a second one.
TEST(SharedRecordingManagerTest, IsTheOneStartUpMade) {
    RecordingManager::setShared(nullptr);
    EXPECT_FALSE(RecordingManager::shared()) << "a manager was made without start-up";

    const auto root = makeTempDir("ov-shared-manager");
    platform::CoreDataDefault store(root / "store");
    CoreDataManager coreData(store);
    NetworkObserver network([] {
        return std::make_unique<platform::ManualNetworkSource>(
            platform::NetworkPath{false, platform::InterfaceKind::none});
    });
    VideoUploadManagerEnvironment uploadEnvironment;
    uploadEnvironment.coreDataManager = &coreData;
    uploadEnvironment.networkObserver = &network;
    auto uploads = VideoUploadManager::make(uploadEnvironment);

    auto manager = UploadStartup::makeRecordingManager(RecordingManagerEnvironment{}, {uploads, &coreData, &network});
    ASSERT_TRUE(manager);
    EXPECT_EQ(RecordingManager::shared(), manager);
    EXPECT_EQ(RecordingManager::shared(), RecordingManager::shared());

    manager.reset();
    EXPECT_FALSE(RecordingManager::shared()) << "kept alive past its owner";
    uploads.reset();
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace ov::test
