#pragma once

#include "capture/StandardRecorders.h"
#include "capture/recording/RecordingFakes.h"
#include "platform/system/Process.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdio>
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
    namespace fs = std::filesystem;
    static const auto ffmpeg = platform::Process::findExecutable("ffmpeg", "ffmpeg_path");
    if (!ffmpeg.path) {
        ADD_FAILURE() << ffmpeg.error;
        return {};
    }
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(root / "Library", error)) {
        if (entry.path().extension() != ".mp4") {
            continue;
        }
        const auto folder = root / "frames";
        fs::create_directories(folder);
        const auto result = platform::Process::run(*ffmpeg.path, {"-v", "error", "-y", "-i", entry.path().string(),
                                                                  "-vf", "fps=10", (folder / "%03d.png").string()});
        std::vector<QImage> frames;
        for (int i = 1; result.succeeded(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%03d.png", i);
            QImage frame(QString::fromStdString((folder / name).string()));
            if (frame.isNull()) {
                break;
            }
            frames.push_back(std::move(frame));
        }
        return frames;
    }
    return {};
}

} // namespace ov::test
