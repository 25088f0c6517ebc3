/*
 * Turns starting at login on and off by writing or removing one desktop entry file, whose presence
 * is the whole state. Enabling resolves the running executable, prefers the launcher beside it,
 * and puts the quoted path in the entry's text. The text goes to a temporary file that is then
 * renamed, so a reader of the entry never meets half of it.
 */
#include "platform/system/LaunchAtLogin.h"

#include "platform/Log.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

#include <unistd.h>

namespace ov::platform {

namespace fs = std::filesystem;

namespace {

// An argument of an Exec line: as it is when it holds none of the characters the format reserves
// (so any reader of the line, xdg-open's included, takes it), else quoted with ", `, $ and the
// backslash escaped, each backslash then written twice by the string format. A percent sign is
// written twice.
std::string execArgument(const std::string& argument) {
    const bool plain = !argument.empty() && std::all_of(argument.begin(), argument.end(), [](unsigned char c) {
        return std::isalnum(c) || std::strchr("_./+,:@=%-", c) != nullptr;
    });
    // For example, /opt/my app becomes "/opt/my app" in quotes, /opt/a$b becomes "/opt/a\\$b", and
    // /opt/50% stays unquoted as /opt/50%%.
    std::string text = plain ? "" : "\"";
    for (char c : argument) {
        if (!plain && (c == '"' || c == '`' || c == '$')) text += "\\\\";
        if (!plain && c == '\\') text += "\\\\\\";
        text += c;
        if (c == '%') text += '%';
    }
    return plain ? text : text + "\"";
}

} // namespace

fs::path LaunchAtLogin::entryFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path base;
    // Only an absolute XDG_CONFIG_HOME is used; a relative or empty one falls back to .config in
    // the home folder.
    if (config && *config == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        base = fs::path(home ? home : "/tmp") / ".config";
    }
    return base / "autostart" / "orbel-video.desktop";
}

std::string LaunchAtLogin::entryText(const fs::path& executable) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Orbel Video\n"
           "Comment=Screen recorder in the system tray\n"
           "Exec=" +
           execArgument(executable.string()) +
           "\n"
           "Icon=orbel-video\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

fs::path LaunchAtLogin::launchCommand(const fs::path& executable) {
    const fs::path launcher = executable.parent_path() / launcherName;
    std::error_code error;
    // The file type is checked as well because a folder can also pass the X_OK test.
    if (fs::is_regular_file(launcher, error) && ::access(launcher.c_str(), X_OK) == 0) return launcher;
    return executable;
}

bool LaunchAtLogin::isEnabled() {
    std::error_code error;
    return fs::is_regular_file(entryFile(), error);
}

bool LaunchAtLogin::setEnabled(bool enabled) {
    const fs::path file = entryFile();
    std::error_code error;
    if (!enabled) {
        // Removing a file that does not exist sets no error, so disabling twice succeeds.
        fs::remove(file, error);
        if (error) log(LogLevel::warning, "launch at login", "cannot remove " + file.string() + ": " + error.message());
        return !error;
    }
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        log(LogLevel::warning, "launch at login", "the executable's path is unknown: " + error.message());
        return false;
    }
    // A failure here is not reported by itself: the temporary file then cannot be opened and the
    // write check below returns false.
    fs::create_directories(file.parent_path(), error);
    const fs::path temporary = file.string() + ".tmp";
    {
        // The inner block closes the stream before the rename.
        std::ofstream out(temporary, std::ios::trunc);
        out << entryText(launchCommand(executable));
        // Flushing brings out write errors, such as a full disk, while the old entry is still in
        // place.
        if (!out.flush()) {
            log(LogLevel::warning, "launch at login", "cannot write " + temporary.string());
            return false;
        }
    }
    fs::rename(temporary, file, error);
    if (error) {
        log(LogLevel::warning, "launch at login", "cannot write " + file.string() + ": " + error.message());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

} // namespace ov::platform
