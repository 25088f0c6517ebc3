#pragma once

#include "capture/StandardRecorders.h"
#include "capture/recording/RecordingFakes.h"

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

} // namespace ov::test
