/*
 * Checks the device lists against the machine the test runs on: microphones from a PulseAudio
 * server, cameras from V4L2 nodes. The microphone test needs a source named ov_mic on that server;
 * the camera loop passes on a machine without cameras, so the fixed paths after it are what is
 * checked everywhere.
 */
#include "capture/DeviceFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace ov {
namespace {

TEST(DeviceFinder, ListsTheSoundServersMicrophonesButNotItsOutputs) {
    if (!std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs a PulseAudio server (PULSE_SERVER); ./test.sh starts one";
    }
    const auto microphones = DeviceFinder::microphones();
    const auto mic =
        std::find_if(microphones.begin(), microphones.end(), [](const auto& d) { return d.uniqueID == "ov_mic"; });
    ASSERT_NE(mic, microphones.end());
    EXPECT_EQ(mic->localizedName, "Test-microphone");
    EXPECT_EQ(mic->backend, "pulse");
    EXPECT_EQ(mic->mediaType, platform::MediaType::audio);
    EXPECT_TRUE(mic->isConnected());
    // PulseAudio offers what each output plays as a source too, named after the output with
    // ".monitor" at the end.
    EXPECT_TRUE(std::none_of(microphones.begin(), microphones.end(),
                             [](const auto& d) { return d.uniqueID.ends_with(".monitor"); }));
    // A source that is not there is not connected.
    platform::CaptureDevice unplugged{platform::MediaType::audio, "pulse", "unplugged-ov", "Unplugged"};
    EXPECT_FALSE(unplugged.isConnected());
}

TEST(DeviceFinder, CamerasAreCaptureNodesThatAnswer) {
    // Whatever this machine has: every camera listed is a connected, free capture node.
    for (const auto& camera : DeviceFinder::cameras()) {
        EXPECT_EQ(camera.backend, "v4l2");
        EXPECT_TRUE(camera.uniqueID.starts_with("/dev/video")) << camera.uniqueID;
        EXPECT_TRUE(camera.isConnected());
        EXPECT_FALSE(camera.isInUseByAnotherApplication());
    }
    EXPECT_FALSE(platform::CaptureDevice::camera("/dev/video-missing-ov").isConnected());
    // This path exists and can be opened, so isConnected() has to ask the node what it is.
    EXPECT_FALSE(platform::CaptureDevice::camera("/dev/null").isConnected()); // not a camera
}

} // namespace
} // namespace ov
