/*
 * Starts a program with fork and exec, sends its output to a log file and collects its exit
 * status. Both constructors end in start(), which leaves the child's id in pid_; isRunning(),
 * stop() and wait() ask waitpid about that id. wait() sets it back to -1 once it has reaped the
 * child, after which the destructor has nothing to stop. entryCommand() and launcher() supply the
 * command to run, and loginEnvironment() the variables for a clean start.
 */
#include "support/ApplicationProcess.h"

#include "support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ov::test {

namespace fs = std::filesystem;

ApplicationProcess::ApplicationProcess(const std::map<std::string, std::string>& environment, const fs::path& log,
                                       const std::vector<std::string>& arguments) {
    // With `clean` false the child keeps the test's variables, and a given one replaces its
    // namesake.
    start((ov::test::binaryDir() / "src" / "orbel-video").string(), arguments, environment, false, log);
}

ApplicationProcess::ApplicationProcess(const Command& command, const std::map<std::string, std::string>& environment,
                                       const fs::path& log, bool clean) {
    start(command.program.string(), command.arguments, environment, clean, log);
}

std::map<std::string, std::string> ApplicationProcess::loginEnvironment(const fs::path& home) {
    std::map<std::string, std::string> environment = {{"HOME", home.string()},
                                                      {"PATH", "/usr/local/bin:/usr/bin:/bin"},
                                                      {"LANG", "C.UTF-8"},
                                                      {"XDG_RUNTIME_DIR", (home / "run").string()}};
    // Copied only when set here, so that a variable the session lacks stays unset in the child
    // rather than becoming empty.
    for (const char* name : {"USER", "LOGNAME", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                             "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) environment[name] = value;
    }
    return environment;
}

ApplicationProcess::Command ApplicationProcess::launcher(const std::vector<std::string>& arguments) {
    return {ov::test::binaryDir() / "src" / "orbel-video-launch", arguments};
}

void ApplicationProcess::start(const std::string& program, const std::vector<std::string>& arguments,
                               const std::map<std::string, std::string>& environment, bool clean, const fs::path& log) {
    // The pointers lead into `program` and `arguments`, which live until the exec; execv takes
    // non-const pointers but does not write through them.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    // execv returns only when it fails. The child then ends with 127, and _exit keeps it from
    // running the exit handlers and flushing the buffers it inherited from the test.
    if (pid_ == 0) {
        // Clearing has to come before the loop, or it would wipe the variables just set.
        if (clean) ::clearenv();
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        // O_APPEND lets a second run with the same log add to it instead of writing over the
        // first.
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
}

// For example, Exec="/opt/a b/run" --x %u gives the program "/opt/a b/run" and the single argument
// "--x".
std::optional<ApplicationProcess::Command> ApplicationProcess::entryCommand(const fs::path& desktopEntry) {
    std::istringstream lines(readText(desktopEntry));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Exec=", 0) != 0) continue;
        // The value's own escapes first (\s, \t, \n, \r, \\); then words split at blanks; a quoted
        // word keeps its blanks, with \", \`, \$ and \\ as the characters; "%%" is a percent sign and
        // other field codes (%u) stand for nothing here.
        std::vector<std::string> words;
        std::string word;
        bool quoted = false;
        bool inWord = false;
        std::string text;
        // Starts after the five characters of "Exec=". Both passes take backslashes away: four of
        // them inside quotes become two here and one in the next loop.
        for (std::size_t i = 5; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                text += line[i];
                continue;
            }
            const char escaped = line[++i];
            text += escaped == 's'   ? ' '
                    : escaped == 't' ? '\t'
                    : escaped == 'n' ? '\n'
                    : escaped == 'r' ? '\r'
                                     : escaped;
        }
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (quoted && c == '\\' && i + 1 < text.size()) {
                word += text[++i];
            } else if (c == '"') {
                quoted = !quoted;
                // A quote alone begins a word, so "" gives an empty argument.
                inWord = true;
            } else if (!quoted && c == ' ') {
                // Several blanks in a row add no empty words.
                if (inWord) words.push_back(word);
                word.clear();
                inWord = false;
            } else if (c == '%' && i + 1 < text.size()) {
                if (text[++i] == '%') word += '%';
                // "%%" begins a word, but a lone %u does not, so it leaves no empty argument
                // behind.
                inWord = inWord || text[i] == '%';
            } else {
                word += c;
                inWord = true;
            }
        }
        if (inWord) words.push_back(word);
        if (words.empty()) return std::nullopt;
        Command command{words.front(), {words.begin() + 1, words.end()}};
        return command;
    }
    return std::nullopt;
}

ApplicationProcess::~ApplicationProcess() {
    if (pid_ > 0) stop();
}

// With WNOHANG, waitpid answers 0 only while the child has not ended.
bool ApplicationProcess::isRunning() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

int ApplicationProcess::stop() {
    ::kill(pid_, SIGTERM);
    return wait(60);
}

int ApplicationProcess::wait(int timeoutSeconds) {
    int status = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
        // Looked at only after waitpid found the child alive. SIGKILL cannot be caught, so the
        // blocking waitpid that follows it returns and leaves no zombie.
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    pid_ = -1;
    // A child ended by a signal has no exit status, hence -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace ov::test
