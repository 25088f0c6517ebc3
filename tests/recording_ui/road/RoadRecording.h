#pragma once

#include "capture/StandardRecorders.h"
#include "capture/recording/RecordingFakes.h"
#include "support/MediaChecks.h"

#include <QImage>

#include <filesystem>
#include <vector>

namespace ov::test {

// The harness's environment with the application's own recorders and the real answers about
// displays and free space: a screen recording on the tests' X server, with the upload and the
// join standing in.
inline RecordingManagerEnvironment realScreenEnvironment(RecordingHarness& harness) {
    auto env = harness.environment();
    env.recorders = standardRecorderFactory();
    const auto real = SystemHooks::defaults();
    env.system.mainScreen = real.mainScreen;
    env.system.hasMultipleScreens = real.hasMultipleScreens;
    env.system.freeDiskSpace = real.freeDiskSpace;
    return env;
}

// The pictures of the recording's first chunk, ten a second (none when it cannot be read).
inline std::vector<QImage> framesOf(const std::filesystem::path& root) {
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root / "Library", error)) {
        if (entry.path().extension() == ".mp4") return picturesOf(entry.path(), root / "frames");
    }
    return {};
}

} // namespace ov::test
