#pragma once

#include "recording_ui/road/RoadRecording.h"

#include "app/WindowManager.h"
#include "recording_ui/MarkupWindows.h"
#include "recording_ui/OverlayTestSupport.h"
#include "recording_ui/RecordingOverlays.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace ov::test {

// Full-screen recordings with the markup tools on the tests' X server, wired as the application
// wires them: the application's recorders, the window manager's markup windows (tool bar, drawing,
// torch, click emphasis) and the overlays. The recording's files go to a folder of the test's own.
class MarkupRecordingTest : public ::testing::Test {
protected:
    // Makes the recording manager; its files go under a new folder named after `folderName`. A
    // second of the countdown lasts `countdownStep` (the harness's short one by default).
    void makeRecordingManager(const std::string& folderName,
                              std::optional<std::chrono::milliseconds> countdownStep = {}) {
        root = makeTempDir(folderName);
        harness = std::make_unique<RecordingHarness>(root);
        recordScreenOnly(ScreenRecordingMode::fullScreen);
        PreferenceManager::shared().advancedPreferences.showMarkupTools = true;
        WindowManager::resetShared();
        registerMarkupWindows(WindowManager::shared());
        auto env = realScreenEnvironment(*harness);
        if (countdownStep) env.countdownInterval = *countdownStep;
        WindowManager::shared().fillRecordingHooks(env.ui);
        overlays.fillHooks(env.ui);
        manager = RecordingManager::create(std::move(env));
        overlays.setManager(manager);
    }

    // Ends the recording manager and its windows.
    void endRecordingManager() {
        manager.reset();
        WindowManager::resetShared();
        spinEventLoop(std::chrono::milliseconds(50));
    }

    // The folder stays when the test failed (its pictures tell why).
    void TearDown() override {
        endRecordingManager();
        if (!root.empty() && !HasFailure()) std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    std::unique_ptr<RecordingHarness> harness;
    RecordingOverlays overlays;
    std::shared_ptr<RecordingManager> manager;
};

} // namespace ov::test
