#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform::AppBundle {

// What the application is, as it lies on disk: the folder of a prefix-style install
// ("<bundle>/bin/orbel-video" beside "<bundle>/share/..."), an AppImage (the one file named
// by $APPIMAGE), or the executable alone.
std::filesystem::path mainBundle();
// The running executable as it was started (a path the kernel marks as deleted, once the file
// is gone, keeps its name without the mark).
std::filesystem::path runningExecutable();
// The executable to start for a bundle at `bundle` laid out as `reference` is, whose
// executable is `executable`: the same place inside it, or `bundle` itself when it is one file.
// Worked out from names alone, so `reference` may be gone already.
std::filesystem::path executableIn(const std::filesystem::path& bundle, const std::filesystem::path& reference,
                                   const std::filesystem::path& executable);

// The folders that count as "the applications folder" on Linux: ~/Applications (where
// AppImages go) and /opt, in that order.
std::vector<std::filesystem::path> applicationDirectories();

// True when a process other than this one runs an executable inside `bundle` (or `bundle`
// itself when it is one file).
bool isRunning(const std::filesystem::path& bundle);

// Asks the window manager to make this application the active one (its front window takes the
// keyboard) when another application is; nothing when it is active or has no window shown.
void activate();

// Starts `executable` without waiting for it, outside this process's group. For a copy that
// runs already, its single-instance hand-over brings that copy's window forward.
bool launchDetached(const std::filesystem::path& executable);

// Moves `path` to the user's trash (the freedesktop trash: the file and its .trashinfo).
bool moveToTrash(const std::filesystem::path& path);

// Copies `source` (a folder with everything in it, or one file) to `destination`, keeping
// modes and times; `destination` must not exist yet.
bool copy(const std::filesystem::path& source, const std::filesystem::path& destination);

// Starts `executable` once the process `pid` has ended, from a process of its own that
// outlives this one. Nothing here runs a shell.
bool startAfterExit(pid_t pid, const std::filesystem::path& executable);

struct AuthorizedInstallResult {
    bool cancelled = false;
    bool succeeded = false;
};
// Replaces `destination` with a copy of `source` with administrator rights: the desktop's
// administrator prompt (pkexec; the setting "pkexec" names another program) runs this
// application's executable as `<exe> --install-bundle <destination> <source>`, a fixed
// argument list. Closing the prompt is "cancelled".
AuthorizedInstallResult authorizedInstall(const std::filesystem::path& destination,
                                          const std::filesystem::path& source);

// The privileged half of `authorizedInstall`, run before anything else in `main` when the
// arguments ask for it: the exit status, or nothing when the arguments are another launch's.
// The destination is removed and the source copied there only when both are absolute, name
// the same bundle and the destination is not a folder of the system itself.
std::optional<int> runPrivilegedInstallIfAsked(int argc, char** argv);
// The same check and work, callable without the arguments (0 when done).
int privilegedInstall(const std::filesystem::path& destination, const std::filesystem::path& source);

} // namespace ov::platform::AppBundle
