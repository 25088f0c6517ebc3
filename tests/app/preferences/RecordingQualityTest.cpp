/*
 * Checks, end to end, that a resolution picked in the settings reaches the encoded file. The
 * choice is made through the settings model, a recording manager built on a partly faked
 * environment then records the X screen with the real recorders, and the first chunk found on disk
 * is probed for its frame size. Order matters: the stored settings are reset and the choice made
 * before the manager exists, and the chunk is looked for only after the event log shows that the
 * last one was handed over.
 */
#include "app/preferences/AdvancedSettingsModel.h"
#include "capture/OutputSize.h"
#include "capture/StandardRecorders.h"
#include "capture/recording/RecordingFakes.h"
#include "platform/UserDefaults.h"
#include "platform/system/MediaProbe.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Searches at every depth, since the caller knows only the harness's root. A root that cannot be
// opened gives an empty walk, and so nullopt, instead of an exception.
std::optional<fs::path> firstChunk(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (entry.path().filename() == "captured-01.mp4") return entry.path();
    }
    return std::nullopt;
}

// Both ends of the event are compared, because the other chunks log the same beginning without the
// closing word.
bool lastChunkHanded(const EventLog& log) {
    for (const auto& event : log.events()) {
        if (event.starts_with("upload:chunk ") && event.ends_with(" last")) return true;
    }
    return false;
}

std::string text(const EventLog& log) {
    std::string all;
    for (const auto& event : log.events()) all += event + "\n";
    return all;
}

// The resolution chosen in the advanced settings is what the next screen recording is written
// at: a short recording of the test X server through the recording manager and the real screen
// recorder, its first chunk probed.
TEST(RecordingQualityTest, TheResolutionChosenInTheSettingsSizesTheNextRecording) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server (DISPLAY); ./test.sh starts Xvfb";
    isolateUserFolders();
    platform::UserDefaults::resetStandard();
    PreferenceManager::shared().reload();
    auto& sources = PreferenceManager::shared().recordingPreferences;
    sources.isCamEnabled = false;
    sources.micEnabled = false;

    AdvancedSettingsHooks hooks;
    hooks.track = [](std::string_view) {};
    AdvancedSettingsModel settings(hooks);
    const auto items = settings.fieldClicked(AdvancedSettingsModel::Field::resolution);
    // The choice below is made by index, so the list's order is checked first; a reordered list
    // would otherwise pick another size.
    ASSERT_TRUE(items && items->size() == 4u && (*items)[2].name == "480p");
    settings.didSelect(AdvancedSettingsModel::Field::resolution, 2);

    const fs::path root = makeTempDir("ov-quality");
    RecordingHarness harness(root);
    auto env = harness.environment();
    env.recorders = standardRecorderFactory();
    const auto real = SystemHooks::defaults();
    // The real recorder captures the real screen, so the screen and disk answers must be real too;
    // the expected size is computed from these bounds.
    env.system.mainScreen = real.mainScreen;
    env.system.hasMultipleScreens = real.hasMultipleScreens;
    env.system.freeDiskSpace = real.freeDiskSpace;
    auto manager = RecordingManager::create(std::move(env));
    const auto screen = manager->preferredScreen();
    ASSERT_TRUE(screen);

    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 20s)) << text(harness.log);
    // Lets some screen time be recorded before the stop, so that the chunk has frames to probe.
    spinEventLoop(1500ms);
    post(NotificationName::startStopRecording, true);
    ASSERT_TRUE(waitUntil([&] { return lastChunkHanded(harness.log); }, 30s)) << text(harness.log);

    const auto chunk = firstChunk(root);
    ASSERT_TRUE(chunk) << "no chunk under " << root;
    const auto probe = platform::MediaProbe::probe(*chunk);
    ASSERT_TRUE(probe.ok()) << probe.error;
    const auto* video = probe.firstStream("video");
    ASSERT_NE(video, nullptr);
    const auto expected =
        OutputSize::of(screen->bounds.width, screen->bounds.height, SessionQuality::vga480, std::nullopt).encoded();
    // The height is compared with a plain number as well, so that a wrong result of OutputSize
    // cannot agree with itself unnoticed.
    EXPECT_EQ(video->height, 480);
    EXPECT_EQ(std::pair(video->width, video->height), expected);
    fs::remove_all(root);
}

} // namespace
} // namespace ov::test
