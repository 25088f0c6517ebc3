// A camera plugged in or out later is noticed: the watcher of the device folder calls back when a
// V4L2 node ("video<N>") comes or goes.
#include "platform/media/CameraWatcher.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;

TEST(CameraWatcherTest, ANodeThatComesOrGoesIsReported) {
    const fs::path devices = makeTempDir("ov-dev");
    int changes = 0;
    platform::CameraWatcher watcher([&] { ++changes; }, devices);
    ASSERT_TRUE(watcher.isWatching());

    std::ofstream(devices / "video0").put('\0');
    ASSERT_TRUE(waitUntil([&] { return changes == 1; })) << "a camera appeared";
    fs::permissions(devices / "video0", fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(waitUntil([&] { return changes == 2; })) << "its rights changed (udev sets them after)";
    fs::remove(devices / "video0");
    ASSERT_TRUE(waitUntil([&] { return changes == 3; })) << "the camera went";
    fs::remove_all(devices);
}

TEST(CameraWatcherTest, AFolderThatCannotBeWatchedWatchesNothing) {
    platform::CameraWatcher watcher([] {}, "/nonexistent-ov-folder");
    EXPECT_FALSE(watcher.isWatching());
}

} // namespace
} // namespace ov::test
