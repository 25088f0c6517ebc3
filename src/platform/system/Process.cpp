#include "platform/system/Process.h"

#include "platform/AppSettings.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace ov::platform {

namespace {

struct Pipe {
    int readEnd = -1;
    int writeEnd = -1;
    ~Pipe() { closeBoth(); }
    bool open() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            return false;
        }
        readEnd = fds[0];
        writeEnd = fds[1];
        return true;
    }
    static void closeFd(int& fd) {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    void closeBoth() {
        closeFd(readEnd);
        closeFd(writeEnd);
    }
};

// A text in an anonymous in-memory file, read from its start.
struct InputFile {
    int fd = -1;
    ~InputFile() {
        if (fd >= 0) ::close(fd);
    }
    bool open(const std::string& text) {
        fd = ::memfd_create("standard input", MFD_CLOEXEC);
        if (fd < 0) return false;
        for (std::size_t written = 0; written < text.size();) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            written += static_cast<std::size_t>(n);
        }
        return ::lseek(fd, 0, SEEK_SET) == 0;
    }
};

// Keeps the first `limit` bytes (standard output) or the last `limit` bytes (standard error,
// where a failing program puts its reason at the end).
void keep(std::string& into, const char* data, std::size_t size, std::size_t limit, bool keepEnd) {
    if (!keepEnd) {
        if (into.size() < limit) {
            into.append(data, std::min(size, limit - into.size()));
        }
        return;
    }
    into.append(data, size);
    if (into.size() > limit) {
        into.erase(0, into.size() - limit);
    }
}

bool isExecutableFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string lastLines(const std::string& text, std::size_t maxChars) {
    std::string trimmed = text;
    while (!trimmed.empty() && (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == ' ')) {
        trimmed.pop_back();
    }
    if (trimmed.size() > maxChars) {
        trimmed = "..." + trimmed.substr(trimmed.size() - maxChars);
    }
    return trimmed;
}

// Starts `program` with `arguments` (argv[0] is the program) and `actions`, with default signal
// dispositions and an empty signal mask whatever this process has set for its own threads, and
// `flags` besides (a session or process group of its own). 0, or the error of a failed start.
int spawn(pid_t& pid, const std::filesystem::path& program, const std::vector<std::string>& arguments,
          const posix_spawn_file_actions_t& actions, short flags) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0); // with POSIX_SPAWN_SETPGROUP: a new group, its own
    posix_spawnattr_setflags(&attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | flags));

    std::vector<std::string> argvText;
    argvText.reserve(arguments.size() + 1);
    argvText.push_back(program.string());
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argvText) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const int spawnError = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawnError;
}

// Reaps a detached program whenever it ends (it is this process's child until then).
void reapWhenEnded(pid_t pid) {
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
}

} // namespace

std::string DetachedStart::describeFailure(const std::string& programName) const {
    if (!started) return programName + " could not be started: " + error;
    std::string what = terminatingSignal != 0
                           ? programName + " was ended by signal " + std::to_string(terminatingSignal)
                           : programName + " failed with exit status " + std::to_string(exitStatus.value_or(-1));
    if (auto tail = lastLines(standardError, 400); !tail.empty()) what += ": " + tail;
    return what;
}

DetachedStart Process::startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                     std::chrono::milliseconds settle) {
    DetachedStart result;
    // Standard error goes to an in-memory file, read if the program ends within `settle`; after
    // that the file is emptied and may no longer grow, so a browser's chatter costs nothing.
    const int errors = ::memfd_create("standard error", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (errors < 0) {
        result.error = std::string("no standard error: ") + std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errors, STDERR_FILENO);
    // Its own session: no terminal, and no signal sent to our process group reaches it.
    pid_t pid = -1;
    const int spawnError = spawn(pid, program, arguments, actions, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        ::close(errors);
        result.error = program.string() + ": " + std::strerror(spawnError);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + settle;
    int status = 0;
    bool ended = false;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            break;
        }
        if (done < 0 && errno != EINTR) break; // not ours to wait for any more
        if (std::chrono::steady_clock::now() >= deadline) break;
        ::usleep(10000);
    }
    if (ended) {
        if (WIFEXITED(status)) {
            result.exitStatus = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.terminatingSignal = WTERMSIG(status);
        }
        if (::lseek(errors, 0, SEEK_SET) == 0) {
            char buffer[16 * 1024];
            for (ssize_t n; (n = ::read(errors, buffer, sizeof buffer)) != 0;) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) break;
                keep(result.standardError, buffer, static_cast<std::size_t>(n), 64 * 1024, true);
            }
        }
    } else {
        reapWhenEnded(pid);
        // Whatever it (or what it started) writes from now on is refused rather than kept.
        if (::ftruncate(errors, 0) == 0) ::fcntl(errors, F_ADD_SEALS, F_SEAL_GROW);
    }
    ::close(errors);
    return result;
}

std::string ProcessResult::describeFailure(const std::string& programName) const {
    if (!started) {
        return programName + " could not be started: " + error;
    }
    std::string what;
    if (timedOut) {
        what = programName + " did not finish within its time limit and was stopped";
    } else if (terminatingSignal != 0) {
        what = programName + " was ended by signal " + std::to_string(terminatingSignal);
    } else {
        what = programName + " failed with exit status " + std::to_string(exitStatus);
    }
    if (auto tail = lastLines(standardError, 400); !tail.empty()) {
        what += ": " + tail;
    }
    return what;
}

ProcessResult Process::run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const ProcessOptions& options, const std::optional<std::string>& standardInput) {
    ProcessResult result;
    Pipe out;
    Pipe err;
    if (!out.open() || !err.open()) {
        result.error = std::string("no pipe: ") + std::strerror(errno);
        return result;
    }

    InputFile input;
    if (standardInput && !input.open(*standardInput)) {
        result.error = std::string("no standard input: ") + std::strerror(errno);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input.fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input.fd, STDIN_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, out.writeEnd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.writeEnd, STDERR_FILENO);
    if (options.workingDirectory) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
    }
    // Its own process group, so that a run past its time limit is ended with everything it started.
    pid_t pid = -1;
    const int spawnError = spawn(pid, program, arguments, actions, POSIX_SPAWN_SETPGROUP);
    posix_spawn_file_actions_destroy(&actions);
    Pipe::closeFd(out.writeEnd);
    Pipe::closeFd(err.writeEnd);
    if (spawnError != 0) {
        result.error = program.string() + ": " + std::strerror(spawnError);
        return result;
    }
    result.started = true;

    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    char buffer[16 * 1024];
    while (out.readEnd >= 0 || err.readEnd >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        pollfd fds[2] = {{out.readEnd, POLLIN, 0}, {err.readEnd, POLLIN, 0}};
        int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            int& fd = i == 0 ? out.readEnd : err.readEnd;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                keep(i == 0 ? result.standardOutput : result.standardError, buffer, static_cast<std::size_t>(n),
                     options.outputLimit, i == 1);
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                Pipe::closeFd(fd);
            }
        }
    }
    // Both pipes closed (or the run was killed): the exit status is read in every case, and a
    // program that closed its output but keeps running is still held to the time limit.
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, result.timedOut ? 0 : WNOHANG);
        if (done == pid) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            result.error = std::string("waitpid: ") + std::strerror(errno);
            return result;
        }
        if (done == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                result.timedOut = true;
                ::kill(-pid, SIGKILL);
            } else {
                ::usleep(5000);
            }
        }
    }
    if (WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.terminatingSignal = WTERMSIG(status);
    }
    return result;
}

std::optional<std::filesystem::path> Process::searchPath(const std::string& name, const std::string& searchPath) {
    if (name.empty() || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    std::size_t start = 0;
    while (start <= searchPath.size()) {
        std::size_t end = searchPath.find(':', start);
        if (end == std::string::npos) {
            end = searchPath.size();
        }
        std::string folder = searchPath.substr(start, end - start);
        // An empty element means the current folder to a shell; a program we run must never
        // come from wherever we happen to stand, so it is skipped.
        if (!folder.empty() && folder.front() == '/') {
            auto candidate = std::filesystem::path(folder) / name;
            if (isExecutableFile(candidate)) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

ExecutableLookup Process::findExecutable(const std::string& name, const std::string& settingKey) {
    ExecutableLookup lookup;
    if (auto configured = AppSettings::value(settingKey); !configured.empty()) {
        if (isExecutableFile(configured)) {
            lookup.path = std::filesystem::path(configured);
        } else {
            lookup.error =
                "The configured " + name + " (" + settingKey + " = " + configured + ") is not an executable file.";
        }
        return lookup;
    }
    const char* path = std::getenv("PATH");
    if (auto found = searchPath(name, path ? path : ""); found) {
        lookup.path = *found;
    } else {
        lookup.error = name + " was not found on PATH. Install " + name + " or set " +
                       AppSettings::environmentName(settingKey) + " to its location.";
    }
    return lookup;
}

} // namespace ov::platform
