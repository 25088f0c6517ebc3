#pragma once

#include "platform/media/CaptureDevice.h"
#include "platform/system/Sounds.h"
#include "platform/x11/DisplayList.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// What the recording manager needs of the application shell and the system: sounds, global
// hot keys, the local notification and clipboard, the network state, the displays and the
// free space. The shell fills these at start-up; `defaults()` gives the ones this layer can
// answer itself (displays, free space, camera preview, analytics). An unset hook does nothing
// (or answers "no").
struct SystemHooks {
    // Plays a system sound (1113 at the start, 1114 at the stop); `finished` runs when it has
    // played, on any thread.
    std::function<void(int soundID, std::function<void()> finished)> playSound;
    // Global hot keys by name.
    std::function<void(const std::vector<std::string>&)> enableHotKeys;
    // Disables every hot key but "Start/Stop Recording".
    std::function<void()> disableShortcuts;
    // With a video URL: copies the link to the clipboard and shows the local notification of a
    // finished recording; without one, nothing.
    std::function<void(const std::optional<std::string>& url, const std::optional<std::string>& shareURL)>
        showRecordingCompletedNotification;
    // A recording an earlier run left unstopped (that run ended unexpectedly) was recovered at
    // this start and is uploaded: with a video URL, copies the link to the clipboard and shows
    // the local notification naming the recording (`recording`, "The recording of 18 Dec 2026 at
    // 01:30 (0:42)"); without one, nothing. Main thread.
    std::function<void(const std::optional<std::string>& url, const std::optional<std::string>& shareURL,
                       const std::string& recording)>
        showRecoveredRecordingNotification;
    // Whether local notifications are allowed; the answer may come on any thread.
    std::function<void(std::function<void(bool authorised)>)> checkNotificationAuthorization;
    // A short message that does not stop the user (a desktop notification); unset: only logged.
    std::function<void(const std::string& title, const std::string& text)> showNotice;
    // Opens a folder in the file manager.
    std::function<void(const std::filesystem::path&)> openFolder;
    std::function<bool()> isNetworkAvailable;

    std::function<bool()> hasMultipleScreens;
    std::function<std::optional<platform::DisplayInfo>()> mainScreen;
    // The system's default camera or microphone.
    std::function<std::optional<platform::CaptureDevice>(platform::MediaType)> defaultDevice;
    // Free bytes on the file system holding the folder; none when it cannot be read.
    std::function<std::optional<std::uintmax_t>(const std::filesystem::path&)> freeDiskSpace;
    // Stops the shared camera preview so that the camera is free.
    std::function<void()> stopCameraPreview;
    std::function<void(const std::string& event)> trackEvent;

    static SystemHooks defaults();
    // `playSound` on the desktop's event sounds: 1113 the start of a recording, 1114 its stop.
    // Its `finished` runs once the sound has played, at once when nothing can play, and never
    // later than `platform::Sounds::maximumWait`.
    using PlaySound = std::function<void(int soundID, std::function<void()> finished)>;
    static PlaySound desktopSounds(platform::Sounds& sounds);
};

} // namespace ov
