/*
 * Queries the platform afresh on each call; both lists pass through the filter in discover, which
 * hasCamera skips.
 */
#include "capture/DeviceFinder.h"

namespace ov {

std::vector<platform::CaptureDevice> DeviceFinder::cameras() { return discover(platform::MediaType::video); }

std::vector<platform::CaptureDevice> DeviceFinder::microphones() { return discover(platform::MediaType::audio); }

bool DeviceFinder::hasCamera() { return !platform::CaptureDevice::devices(platform::MediaType::video).empty(); }

std::vector<platform::CaptureDevice> DeviceFinder::discover(platform::MediaType mediaType) {
    auto devices = platform::CaptureDevice::devices(mediaType);
    // Either condition alone drops a device, so the result can be empty although hasCamera returns
    // true.
    std::erase_if(devices, [](const auto& d) { return !d.isConnected() || d.isInUseByAnotherApplication(); });
    return devices;
}

} // namespace ov
