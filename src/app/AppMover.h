#pragma once

#include "platform/system/AppBundle.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The alert the app mover asks with.
struct AppMoverQuestion {
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;
};

// Offers to move the running application into an applications folder (~/Applications or
// /opt) when it runs from elsewhere (a download or build folder), then starts it again from
// there. Nothing in the application calls it; until something does, it has no effect.
class AppMover final {
public:
    AppMover() = delete;

    // What the move asks of the desktop; the defaults are the real ones, tests replace some.
    struct Environment {
        std::filesystem::path bundle;                          // the application as it lies on disk
        std::filesystem::path executable;                      // the running program, in `bundle`
        std::vector<std::filesystem::path> applicationFolders; // where an installed copy lies
        std::vector<std::filesystem::path> systemFolders;      // where package managers install
        std::string applicationName;                           // the running application's name
        std::function<void()> activate;                        // makes the application the active one
        std::function<int(const AppMoverQuestion&)> ask;       // answers 1000 for the first button
        std::function<bool(const std::filesystem::path&)> isWritable;
        std::function<bool(const std::filesystem::path&)> isRunning;
        std::function<void(const std::filesystem::path&)> open; // starts this program of a copy
        std::function<bool(const std::filesystem::path&)> moveToTrash;
        std::function<bool(const std::filesystem::path&, const std::filesystem::path&)> copy;
        std::function<platform::AppBundle::AuthorizedInstallResult(const std::filesystem::path&,
                                                                   const std::filesystem::path&)>
            authorizedInstall;
        std::function<void(const std::filesystem::path&)> relaunch; // starts this program and exits
        std::function<void()> terminate;

        static Environment standard();
    };

    static void moveIfNecessary();
    static void moveIfNecessary(const Environment& environment);

    // The applications folder to install into: of the folders that exist, the one with the
    // most entries (on a tie the later one); none when no folder exists.
    static std::optional<std::filesystem::path> preferredInstallLocation(
        const std::vector<std::filesystem::path>& applicationFolders);

    // True when `bundle` lies in one of the applications folders, in any folder named
    // "Applications", or where the system's and the user's package managers put programs.
    static bool isInApplicationsFolder(const std::filesystem::path& bundle, const Environment& environment);

    // Starts the program at `path` (the new copy's executable) once this process has ended,
    // then calls `exit`.
    static void relaunch(const std::filesystem::path& path, const std::function<void()>& exit);

    // The path, without white space around it, is not empty.
    static bool hasNonEmptyPath(const std::filesystem::path& path);

    static AppMoverQuestion question(const std::string& applicationName, bool needsAdministrator);
};

} // namespace ov
