#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::test {

// The application's own executable (build/src/orbel-video) as a child process, with an
// environment of the test's choosing added to the test's own and its output in a log file.
// Ended with SIGTERM, as a user's session ends it, when the object goes.
class ApplicationProcess {
public:
    ApplicationProcess(const std::map<std::string, std::string>& environment, const std::filesystem::path& log,
                       const std::vector<std::string>& arguments = {});
    // A command as a desktop entry names it (the launcher), run with exactly `environment` and
    // nothing of the test's, as a fresh login runs it (or, not `clean`, with `environment` added
    // to the test's).
    struct Command {
        std::filesystem::path program;
        std::vector<std::string> arguments;
    };
    ApplicationProcess(const Command& command, const std::map<std::string, std::string>& environment,
                       const std::filesystem::path& log, bool clean = true);
    // What a fresh login hands a program: HOME, a short PATH, the language, XDG_RUNTIME_DIR
    // ("run" in `home`) and the session's display, bus, sound and sanitizer options; nothing of the
    // tests' settings.
    static std::map<std::string, std::string> loginEnvironment(const std::filesystem::path& home);
    // The build's launcher, beside the executable.
    static Command launcher(const std::vector<std::string>& arguments = {});
    ~ApplicationProcess();
    ApplicationProcess(const ApplicationProcess&) = delete;
    ApplicationProcess& operator=(const ApplicationProcess&) = delete;

    bool isRunning() const;
    pid_t pid() const { return pid_; }
    // Asks it to quit (SIGTERM) and answers its exit status (-1 when it did not exit by itself).
    int stop();
    // Waits for it to end by itself and answers its exit status (-1 when it did not exit by
    // itself or was still running after `timeoutSeconds` and was killed).
    int wait(int timeoutSeconds = 30);

    // The command of a desktop entry's Exec line (its first word, unquoted; field codes such as
    // %u left out), none when the file has no such line.
    static std::optional<Command> entryCommand(const std::filesystem::path& desktopEntry);

private:
    void start(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment, bool clean, const std::filesystem::path& log);
    pid_t pid_ = -1;
};

// The text of a file (an application's log), empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

} // namespace ov::test
