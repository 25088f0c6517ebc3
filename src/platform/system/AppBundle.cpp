#include "platform/system/AppBundle.h"

#include "platform/Log.h"
#include "platform/system/Process.h"
#include "platform/ui/WindowStacking.h"

#include <QApplication>
#include <QWidget>

#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace ov::platform::AppBundle {

namespace {

constexpr const char* module = "app bundle";
constexpr const char* installArgument = "--install-bundle";
// pkexec's exit status when the person dismissed its prompt.
constexpr int pkexecDismissed = 126;

// True when `path` is `folder` or lies below it, compared by whole path components.
bool isWithin(const fs::path& path, const fs::path& folder) {
    const fs::path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// Whether the process `pid` is gone or only waits to be reaped (a zombie has ended). Uses only
// calls that are safe between fork and exec.
bool hasEnded(pid_t pid) {
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    char path[64];
    // "/proc/<pid>/stat": the state letter follows the last ')'.
    int length = 0;
    const char prefix[] = "/proc/";
    for (const char* c = prefix; *c; ++c) path[length++] = *c;
    char digits[24];
    int count = 0;
    for (long value = pid; value > 0 && count < 23; value /= 10) digits[count++] = static_cast<char>('0' + value % 10);
    while (count > 0) path[length++] = digits[--count];
    const char suffix[] = "/stat";
    for (const char* c = suffix; *c; ++c) path[length++] = *c;
    path[length] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    char buffer[512];
    const ssize_t read = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    if (read <= 0) return true;
    for (ssize_t i = read - 1; i >= 0; --i) {
        if (buffer[i] == ')') return i + 2 < read && buffer[i + 2] == 'Z';
    }
    return false;
}

} // namespace

fs::path runningExecutable() {
    std::error_code error;
    std::string executable = fs::read_symlink("/proc/self/exe", error).string();
    if (error) return {};
    constexpr std::string_view deleted = " (deleted)";
    if (executable.ends_with(deleted)) executable.resize(executable.size() - deleted.size());
    return executable;
}

fs::path mainBundle() {
    if (const char* image = std::getenv("APPIMAGE"); image && *image) {
        std::error_code error;
        if (fs::is_regular_file(image, error)) return fs::path(image);
    }
    const fs::path executable = runningExecutable();
    // "<name>/bin/orbel-video", where the folder is the application's own ("orbel-video",
    // "orbel-video-0.1.0"): that folder is what was installed. Anything else ("/usr/bin",
    // "~/.local/bin", a build folder) is the executable alone.
    const fs::path folder = executable.parent_path();
    if (folder.filename() == "bin") {
        const std::string name = folder.parent_path().filename().string();
        if (name.rfind(executable.filename().string(), 0) == 0) return folder.parent_path();
    }
    return executable;
}

fs::path executableIn(const fs::path& bundle, const fs::path& reference, const fs::path& executable) {
    if (executable != reference && isWithin(executable, reference)) {
        return bundle / executable.lexically_normal().lexically_relative(reference.lexically_normal());
    }
    return bundle;
}

std::vector<fs::path> applicationDirectories() {
    std::vector<fs::path> folders;
    if (const char* home = std::getenv("HOME"); home && *home) folders.push_back(fs::path(home) / "Applications");
    folders.emplace_back("/opt");
    return folders;
}

bool isRunning(const fs::path& bundle) {
    std::error_code error;
    const fs::path target = fs::weakly_canonical(bundle, error);
    const std::string self = std::to_string(::getpid());
    for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name == self) continue;
        std::error_code linkError;
        const fs::path executable = fs::read_symlink(it->path() / "exe", linkError);
        if (!linkError && isWithin(executable, target)) return true;
    }
    return false;
}

void activate() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) return;
    QWidget* front = QApplication::activeWindow();
    if (!front) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !window->isMinimized()) front = window;
        }
    }
    if (front) orderFront(front, true);
}

bool launchDetached(const fs::path& executable) {
    const std::string program = executable.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int result = ::posix_spawn(&pid, program.c_str(), nullptr, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    if (result != 0) {
        log(LogLevel::warning, module, "cannot start " + program + ": " + std::strerror(result));
        return false;
    }
    // Reaped on a thread of its own, so that it never lingers as a zombie of ours.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool moveToTrash(const fs::path& path) {
    // The home trash lies in the user's data folder, which a new account may not have yet.
    std::error_code error;
    fs::create_directories(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString(), error);
    if (!QFile::moveToTrash(QString::fromStdString(path.string()))) {
        log(LogLevel::warning, module, "cannot move " + path.string() + " to the trash");
        return false;
    }
    return true;
}

bool copy(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(destination, error))) {
        log(LogLevel::warning, module, destination.string() + " exists already");
        return false;
    }
    // cp keeps modes, times and links as they are; an argument list, never a shell.
    const ProcessResult result = Process::run("/bin/cp", {"-a", "--", source.string(), destination.string()});
    if (!result.succeeded()) {
        log(LogLevel::warning, module, result.describeFailure("cp"));
        fs::remove_all(destination, error); // no half copy is left behind
        return false;
    }
    return true;
}

bool startAfterExit(pid_t pid, const fs::path& executable) {
    const std::string program = executable.string();
    char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
    // A watcher of its own session outlives us: it waits for `pid` to end, then becomes the
    // program. Between fork and exec only calls that are safe there.
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        if (::fork() != 0) ::_exit(0); // the watcher is reparented, never our zombie
        ::setsid();
        const struct timespec tenth = {0, 100'000'000};
        while (!hasEnded(pid)) ::nanosleep(&tenth, nullptr);
        ::execve(program.c_str(), arguments, environ);
        ::_exit(127);
    }
    ::waitpid(child, nullptr, 0);
    return true;
}

AuthorizedInstallResult authorizedInstall(const fs::path& destination, const fs::path& source) {
    if (destination.empty() || source.empty()) return {};
    const ExecutableLookup pkexec = Process::findExecutable("pkexec", "pkexec");
    if (!pkexec.path) {
        log(LogLevel::warning, module, pkexec.error);
        return {};
    }
    const ProcessResult result = Process::run(
        *pkexec.path, {runningExecutable().string(), installArgument, destination.string(), source.string()}, [] {
            ProcessOptions options;
            options.timeLimit = std::chrono::minutes(10); // the person types a password
            return options;
        }());
    if (result.succeeded()) return {.cancelled = false, .succeeded = true};
    const bool cancelled = result.started && !result.timedOut && result.exitStatus == pkexecDismissed;
    if (!cancelled) log(LogLevel::warning, module, result.describeFailure("pkexec"));
    return {.cancelled = cancelled, .succeeded = false};
}

int privilegedInstall(const fs::path& destination, const fs::path& source) {
    // Whoever runs this as root chose both paths; still, nothing but a bundle of the same name
    // beside a folder of its own is ever removed.
    const fs::path parent = destination.parent_path();
    const bool sound = destination.is_absolute() && source.is_absolute() && !destination.filename().empty() &&
                       destination.filename() == source.filename() && destination.lexically_normal() == destination &&
                       parent != destination.root_path() && !isWithin(source, destination) &&
                       !isWithin(destination, source);
    if (!sound) {
        log(LogLevel::error, module, "refused to install " + source.string() + " as " + destination.string());
        return 2;
    }
    std::error_code error;
    fs::remove_all(destination, error);
    if (error) {
        log(LogLevel::error, module, "cannot remove " + destination.string() + ": " + error.message());
        return 1;
    }
    return AppBundle::copy(source, destination) ? 0 : 1;
}

std::optional<int> runPrivilegedInstallIfAsked(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], installArgument) != 0) return std::nullopt;
    if (argc != 4) return 2;
    return privilegedInstall(argv[2], argv[3]);
}

} // namespace ov::platform::AppBundle
