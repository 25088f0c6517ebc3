#pragma once

#include <filesystem>
#include <string>

namespace ov::platform {

// Starting the application when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/orbel-video.desktop) that starts it the way the desktop's menu and
// ./run.sh do: through the launcher beside the running executable ("orbel-video-launch", which
// first starts the local back end and object store when none is configured), or the executable
// itself where there is no launcher.
class LaunchAtLogin final {
public:
    LaunchAtLogin() = delete;

    // Writes the entry (again, so that it follows the executable when it moved) or removes it.
    // False when the file could not be written or removed.
    static bool setEnabled(bool enabled);
    static bool isEnabled();

    static std::filesystem::path entryFile();
    // What the entry runs for this executable: the launcher beside it when that is an executable
    // file, else the executable.
    static std::filesystem::path launchCommand(const std::filesystem::path& executable);
    static constexpr const char* launcherName = "orbel-video-launch";
    // The entry's text for an executable: its path quoted as the desktop-entry format asks.
    static std::string entryText(const std::filesystem::path& executable);
};

} // namespace ov::platform
