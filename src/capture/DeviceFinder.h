#pragma once

#include "platform/media/CaptureDevice.h"

#include <vector>

namespace ov {

// The cameras and microphones the user can choose: connected and not held by another program.
class DeviceFinder final {
public:
    static std::vector<platform::CaptureDevice> cameras();
    static std::vector<platform::CaptureDevice> microphones();
    static std::vector<platform::CaptureDevice> discover(platform::MediaType mediaType);
    // Whether a camera is connected (also one this application has open).
    static bool hasCamera();
};

} // namespace ov
