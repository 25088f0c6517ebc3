/*
 * Writes a crash report from inside a signal handler, so what it needs lies ready in file-scope
 * state: the open descriptor, fixed text buffers and the earlier handlers. install fills that
 * state and takes over the signals, setUser and onTerminate add their texts later, and onCrash
 * reads them to write a single report before it gives the signal back. The installed flag guards
 * the order: install does nothing while it is set, uninstall nothing while it is not. An uncaught
 * exception joins the same path, because onTerminate ends in abort.
 */
#include "platform/system/CrashReporter.h"

#include "platform/Log.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <system_error>

namespace ov::platform {

namespace {

namespace fs = std::filesystem;

constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP};
// Signal numbers index previousActions directly, so a signal added to crashSignals must be below
// 32.
constexpr int maxSignal = 32;

// Everything the handler reads is prepared beforehand in fixed buffers.
int reportFd = -1;
char reportPath[4096];
char versionText[64];
char userText[256];
// copyInto writes no terminator: the length alone says how much is valid, and 0 leaves the line
// out of the report.
std::atomic<std::size_t> userLength{0};
char exceptionText[512];
std::atomic<std::size_t> exceptionLength{0};
struct sigaction previousActions[maxSignal];
bool installed = false;
// Set by the first crash and not cleared again, so a fault inside the handler cannot start a
// second report.
std::atomic<bool> reporting{false};
alignas(16) char alternateStack[64 * 1024];

// --- Async-signal-safe writing

void writeAll(const char* text, std::size_t length) {
    // write may take only part of the text or be interrupted, so the loop goes on from where it
    // stopped; any other failure ends it quietly.
    while (length > 0) {
        const ssize_t n = ::write(reportFd, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeText(const char* text) { writeAll(text, std::strlen(text)); }

// Formats without printf, which is not async-signal-safe. The digits come out lowest first and are
// then reversed: 26 in base 16 gives 'a', then '1', and is written as 0x1a. The do-while lets 0
// print one digit.
void writeNumber(unsigned long long value, unsigned base) {
    char digits[32];
    std::size_t n = 0;
    do {
        const unsigned digit = static_cast<unsigned>(value % base);
        digits[n++] = static_cast<char>(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
    } while (value != 0 && n < sizeof(digits));
    char out[34];
    std::size_t m = 0;
    if (base == 16) {
        out[m++] = '0';
        out[m++] = 'x';
    }
    while (n > 0) out[m++] = digits[--n];
    writeAll(out, m);
}

const char* signalName(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGABRT:
        return "SIGABRT";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return "signal";
    }
}

void writeReport(int signal, const siginfo_t* info) {
    writeText("Orbel Video crashed\nversion: ");
    writeText(versionText);
    writeText("\nsignal: ");
    writeNumber(static_cast<unsigned>(signal), 10);
    writeText(" (");
    writeText(signalName(signal));
    writeText(")\ncode: ");
    writeNumber(static_cast<unsigned>(info ? info->si_code : 0), 10);
    // A positive code comes from the kernel; for a signal sent by a process the same bytes of
    // siginfo_t hold the sender instead of an address.
    if (info && info->si_code > 0) {
        writeText("\naddress: ");
        writeNumber(reinterpret_cast<std::uintptr_t>(info->si_addr), 16);
    }
    writeText("\ntime: ");
    writeNumber(static_cast<unsigned long long>(::time(nullptr)), 10);
    writeText("\nprocess: ");
    writeNumber(static_cast<unsigned long long>(::getpid()), 10);
    if (const std::size_t n = userLength.load(); n > 0) {
        writeText("\nuser: ");
        writeAll(userText, n);
    }
    if (const std::size_t n = exceptionLength.load(); n > 0) {
        writeText("\nuncaught exception: ");
        writeAll(exceptionText, n);
    }
    writeText("\nbacktrace:\n");
    void* frames[64];
    // backtrace_symbols_fd writes straight to the descriptor, where backtrace_symbols would call
    // malloc, whose lock the crashed code may hold.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, reportFd);
    ::fsync(reportFd);
}

void onCrash(int signal, siginfo_t* info, void*) {
    if (!reporting.exchange(true) && reportFd >= 0) {
        writeReport(signal, info);
    }
    // The signal goes on to whoever handled it before (by default the process ends with it). A
    // fault runs its instruction again on return and faults into that handler; a signal that was
    // sent (abort, raise, kill) is raised again and delivered once this handler returns.
    if (signal > 0 && signal < maxSignal) {
        ::sigaction(signal, &previousActions[signal], nullptr);
    }
    if (!info || info->si_code <= 0 || signal == SIGABRT) {
        ::raise(signal);
    }
}

// The length is 0 while the bytes change, so a crash in the middle of the copy leaves the text out
// instead of printing a mixture. Longer text is cut at capacity.
void copyInto(char* buffer, std::size_t capacity, std::atomic<std::size_t>& length, std::string_view text) {
    const std::size_t n = std::min(text.size(), capacity);
    length = 0;
    std::memcpy(buffer, text.data(), n);
    length = n;
}

[[noreturn]] void onTerminate() {
    std::string what = "an exception of an unknown type";
    if (const auto current = std::current_exception()) {
        try {
            // Rethrowing gives access to the type; both catch clauses keep the exception here, and
            // one not derived from std::exception leaves the text set above.
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {}
    } else {
        what = "std::terminate without an exception";
    }
    copyInto(exceptionText, sizeof(exceptionText), exceptionLength, what);
    log(LogLevel::error, "crash", "uncaught exception: " + what);
    std::abort();
}

std::string startTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof(text), "%Y%m%d-%H%M%S", &local);
    return text;
}

// Earlier runs' reports: empty ones go (a run that was killed), the newest `keep` stay.
std::vector<fs::path> tidyEarlierReports(const fs::path& folder, std::size_t keep) {
    std::vector<std::pair<fs::file_time_type, fs::path>> reports;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (!entry.is_regular_file(error) || name.rfind("crash-", 0) != 0 || entry.path().extension() != ".txt") {
            continue;
        }
        // A size that cannot be read comes back as the largest value, not 0, so such a file is not
        // taken for an empty one.
        if (entry.file_size(error) == 0) {
            fs::remove(entry.path(), error);
            continue;
        }
        reports.emplace_back(entry.last_write_time(error), entry.path());
    }
    // Newest first, so the index decides: with 12 reports and keep at 10, those at 10 and 11 are
    // deleted.
    std::sort(reports.begin(), reports.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> kept;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i < keep) {
            kept.push_back(reports[i].second);
        } else {
            fs::remove(reports[i].second, error);
        }
    }
    return kept;
}

} // namespace

fs::path CrashReporter::defaultFolder() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && *state == '/') {
        return fs::path(state) / "orbel-video" / "crash-reports";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home ? home : "/tmp") / ".local" / "state" / "orbel-video" / "crash-reports";
}

void CrashReporter::crashOnUncaughtExceptions() { std::set_terminate(onTerminate); }

fs::path CrashReporter::reportFile() { return installed ? fs::path(reportPath) : fs::path(); }

bool CrashReporter::install(const fs::path& folder, std::string_view version, std::vector<fs::path>* earlierReports,
                            std::size_t keep) {
    if (installed) {
        return true;
    }
    std::error_code error;
    fs::create_directories(folder, error);
    ::chmod(folder.c_str(), 0700);
    // Has to come before the new file is opened: that file is empty too and would be deleted as a
    // leftover.
    auto earlier = tidyEarlierReports(folder, keep);
    if (earlierReports) {
        *earlierReports = std::move(earlier);
    }

    const fs::path file = folder / ("crash-" + startTime() + "-" + std::to_string(::getpid()) + ".txt");
    if (file.string().size() >= sizeof(reportPath)) {
        return false;
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log(LogLevel::error, "crash", "cannot open a report file in " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    reportFd = fd;
    // strncpy stops one byte short and the static buffers start zeroed, so the last byte remains a
    // terminator even when the version is cut to 63 bytes.
    std::strncpy(reportPath, file.c_str(), sizeof(reportPath) - 1);
    std::strncpy(versionText, std::string(version).c_str(), sizeof(versionText) - 1);

    // The first backtrace loads what it needs; later ones (in the handler) allocate nothing.
    void* warmUp[4];
    ::backtrace(warmUp, 4);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr); // a stack overflow still gets its report

    for (int signal : crashSignals) {
        struct sigaction action {};
        action.sa_sigaction = onCrash;
        sigemptyset(&action.sa_mask);
        // Without SA_NODEFER the signal stays blocked while onCrash runs, which holds a raised one
        // back until it returns.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigaction(signal, &action, &previousActions[signal]);
    }
    installed = true;
    return true;
}

void CrashReporter::setUser(std::string_view email) { copyInto(userText, sizeof(userText) - 1, userLength, email); }

void CrashReporter::uninstall() {
    if (!installed) {
        return;
    }
    // The handlers go first, so that no later crash reaches onCrash through them once the
    // descriptor is closed.
    for (int signal : crashSignals) {
        ::sigaction(signal, &previousActions[signal], nullptr);
    }
    struct stat st {};
    // A failed fstat counts as not empty, so the file is deleted only when it surely holds no
    // report.
    const bool empty = ::fstat(reportFd, &st) == 0 && st.st_size == 0;
    ::close(reportFd);
    reportFd = -1;
    if (empty) {
        ::unlink(reportPath);
    }
    installed = false;
}

} // namespace ov::platform
