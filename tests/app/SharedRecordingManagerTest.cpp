#include "app/UploadStartup.h"
#include "support/TestSupport.h"
#include "support/UploadStack.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

// The recording manager the screens reach through `shared()` is the one start-up made, with
// the upload pipeline; asking for it never makes a second one.
TEST(SharedRecordingManagerTest, IsTheOneStartUpMade) {
    RecordingManager::setShared(nullptr);
    EXPECT_FALSE(RecordingManager::shared()) << "a manager was made without start-up";

    const auto root = makeTempDir("ov-shared-manager");
    OfflineUploads offline(root / "store");

    auto manager = UploadStartup::makeRecordingManager(RecordingManagerEnvironment{}, offline.parts());
    ASSERT_TRUE(manager);
    EXPECT_EQ(RecordingManager::shared(), manager);
    EXPECT_EQ(RecordingManager::shared(), RecordingManager::shared());

    manager.reset();
    EXPECT_FALSE(RecordingManager::shared()) << "kept alive past its owner";
    offline.uploads.reset();
    std::filesystem::remove_all(root);
}

} // namespace
} // namespace ov::test
