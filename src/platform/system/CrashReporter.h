#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace ov::platform {

// What a crash leaves behind: a report file with the signal, the faulting address, the time,
// the version, the signed-in user's e-mail and a backtrace. The file is opened when the reporter
// is installed, so the signal handler only writes (write(2), no allocation, no locks); an
// unused file goes at a normal exit and at the next start. After writing, the handler hands
// the signal to whoever handled it before (the default: the process ends with it).
class CrashReporter final {
public:
    CrashReporter() = delete;

    // An uncaught C++ exception ends the process through SIGABRT, its message logged and kept
    // for the report.
    static void crashOnUncaughtExceptions();

    // Opens this run's report file in `folder` (made private to the user when missing), removes
    // the empty files earlier runs left (a SIGKILL), keeps the newest `keep` reports and answers
    // them, newest first, then installs the handlers for SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT
    // and SIGTRAP. False when the file could not be opened (nothing is installed).
    static bool install(const std::filesystem::path& folder, std::string_view version,
                        std::vector<std::filesystem::path>* earlierReports = nullptr, std::size_t keep = 10);

    // The user named in a report (at most 255 bytes are kept); empty: nobody. Any thread.
    static void setUser(std::string_view email);

    // A normal exit: the handlers are removed and the unused report file goes.
    static void uninstall();

    // $XDG_STATE_HOME/orbel-video/crash-reports (~/.local/state/...).
    static std::filesystem::path defaultFolder();

    // This run's report file (empty before install).
    static std::filesystem::path reportFile();
};

} // namespace ov::platform
