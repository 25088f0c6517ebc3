#pragma once

#include <filesystem>
#include <string>

namespace ov::platform {

// Starting the application when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/orbel-video.desktop) that names the running executable.
class LaunchAtLogin final {
public:
    LaunchAtLogin() = delete;

    // Writes the entry (again, so that it follows the executable when it moved) or removes it.
    // False when the file could not be written or removed.
    static bool setEnabled(bool enabled);
    static bool isEnabled();

    static std::filesystem::path entryFile();
    // The entry's text for an executable: its path quoted as the desktop-entry format asks.
    static std::string entryText(const std::filesystem::path& executable);
};

} // namespace ov::platform
