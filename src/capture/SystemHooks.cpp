/*
 * Fills the system hooks that can be answered from the displays, the file system, the camera
 * preview and the event tracker. The other hooks stay unset for the caller to fill. Sound playing
 * is built separately because it needs a Sounds object.
 */
#include "capture/SystemHooks.h"

#include "capture/CameraPreviewSession.h"
#include "capture/ScreenListUtil.h"
#include "foundation/EventTracker.h"

#include <system_error>

namespace ov {

namespace {

// Free bytes of the file system that holds `folder`, asked of the nearest folder that exists.
std::optional<std::uintmax_t> freeBytes(const std::filesystem::path& folder) {
    std::error_code error;
    // An absolute path gives the climb below parents to reach, even for a relative folder.
    auto path = std::filesystem::absolute(folder, error);
    if (error) {
        return std::nullopt;
    }
    while (!std::filesystem::exists(path, error)) {
        // The root is its own parent, so without this test the loop would not end there.
        if (!path.has_parent_path() || path.parent_path() == path) {
            return std::nullopt;
        }
        path = path.parent_path();
    }
    auto info = std::filesystem::space(path, error);
    if (error) {
        return std::nullopt;
    }
    // The space open to an unprivileged process, which can be less than the total free space.
    return info.available;
}

} // namespace

// The returned function holds a reference, so the Sounds object must outlive it. An id other than
// 1113 plays the stop sound.
SystemHooks::PlaySound SystemHooks::desktopSounds(platform::Sounds& sounds) {
    return [&sounds](int soundID, std::function<void()> finished) {
        sounds.play(soundID == 1113 ? platform::EventSound::recordingStarted : platform::EventSound::recordingStopped,
                    std::move(finished));
    };
}

SystemHooks SystemHooks::defaults() {
    SystemHooks hooks;
    hooks.hasMultipleScreens = [] { return ScreenListUtil::hasMultipleScreens(); };
    hooks.mainScreen = []() -> std::optional<platform::DisplayInfo> {
        auto displays = platform::DisplayList::displays();
        if (displays.empty()) {
            return std::nullopt;
        }
        return displays.front();
    };
    hooks.defaultDevice = [](platform::MediaType type) { return platform::CaptureDevice::defaultDevice(type); };
    hooks.freeDiskSpace = freeBytes;
    hooks.stopCameraPreview = [] { CameraPreviewSession::shared().stop(); };
    hooks.trackEvent = [](const std::string& event) { EventTracker::track(event); };
    return hooks;
}

} // namespace ov
