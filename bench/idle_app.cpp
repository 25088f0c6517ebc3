// The application at rest beside a bare Qt tray application (bench/peers/bare_tray_app.cpp),
// started one after the other in the same run: the time from the launch to the line "started"
// (said just before the event loop runs, with the tray icon shown), then a minute at rest: the
// CPU time it took and how often its threads woke (context switches of every thread, a count
// that does not depend on the machine's load), and at the end the resident memory, the threads
// and the shared libraries it has loaded.
//
// The minute at rest begins once the start-up's one-off work is over (`settle` seconds after
// the click, default 35): Qt's pixmap cache flushes once 30 s after it was last used and Qt's
// pooled threads end after 30 s without work; neither comes back while the application rests.
// Later one-off timers (the update check three minutes after the launch) fall outside it.
//
// Needs the tests' X session with a tray (run it inside scripts/with-test-services.sh):
//   scripts/with-test-services.sh build/release/bench/ov_bench_idle_app [idle seconds] [rounds] [settle]
// Each launch gets a fresh home folder (a user who has not signed in: the main window shows
// the sign-in screen) and every address (back end, update feed) on loopback where nothing
// answers. Once it has started, a click on the desktop closes its window as a user would
// (xdotool), so the minute at rest is the application in the tray.
#include "BenchSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double startMs = 0;
    double idleCpuPercent = 0;
    double rssMiB = 0;
    int threads = 0;
    int libraries = 0;
    double wakeUpsPerMinute = 0;
};

// Context switches (voluntary and not) of each thread of a process, by thread id.
std::map<std::string, long> contextSwitches(pid_t pid) {
    std::map<std::string, long> switches;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream status(task.path() / "status");
        long count = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                count += std::stol(line.substr(line.find(':') + 1));
        }
        switches[task.path().filename().string()] = count;
    }
    return switches;
}

// Wake-ups between two readings: each thread's switches since the first (all of them for a
// thread started in between; a thread that ended in between is not counted).
long wakeUps(const std::map<std::string, long>& before, const std::map<std::string, long>& after) {
    long total = 0;
    for (const auto& [thread, count] : after) {
        const auto earlier = before.find(thread);
        total += count - (earlier == before.end() ? 0 : earlier->second);
    }
    return total;
}

// A field of /proc/<pid>/status, as a number.
long statusField(pid_t pid, const std::string& name) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(name + ":", 0) == 0) return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

// User plus system CPU time of a process so far, in seconds.
double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto end = text.rfind(')'); // the name may hold spaces
    if (end == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    for (char c : text.substr(end + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    // Fields 14 and 15 of the file (utime, stime) are the 12th and 13th after the name.
    if (fields.size() < 13) return 0;
    return (std::stod(fields[11]) + std::stod(fields[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int sharedLibraries(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> libraries;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            libraries.insert(line.substr(slash));
    }
    return static_cast<int>(libraries.size());
}

// Launches `program` in a fresh home folder, waits for "started" on its standard error, lets it
// rest for `idleSeconds`, measures, and ends it.
std::optional<Figures> measure(const std::string& program, int idleSeconds, int settleSeconds) {
    char folder[] = "/tmp/ov-bench-idle-XXXXXX";
    if (!mkdtemp(folder)) return std::nullopt;
    const std::filesystem::path home = folder;
    for (const char* sub : {".config", ".local/share", ".cache", "Movies"})
        std::filesystem::create_directories(home / sub);
    std::map<std::string, std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const auto equals = text.find('=');
        if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    environment["HOME"] = home.string();
    environment["XDG_CONFIG_HOME"] = (home / ".config").string();
    environment["XDG_DATA_HOME"] = (home / ".local/share").string();
    environment["XDG_CACHE_HOME"] = (home / ".cache").string();
    environment["OV_SETTINGS_FILE"] = (home / "no-settings.conf").string();
    environment["OV_BACKEND_URL"] = "http://127.0.0.1:9/";
    environment["OV_UPDATE_FEED_HOST"] = "https://127.0.0.1:9";
    environment["OV_APP_IDENTIFIER"] = "com.orbel.bench.idle." + std::to_string(getpid());
    if (!environment.count("QT_QPA_PLATFORM")) environment["QT_QPA_PLATFORM"] = "xcb";
    std::vector<std::string> texts;
    for (const auto& [name, value] : environment) texts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : texts) envp.push_back(text.data());
    envp.push_back(nullptr);

    int pipeFds[2];
    if (pipe(pipeFds) != 0) return std::nullopt;
    const auto launched = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    close(pipeFds[1]);
    std::optional<Figures> figures;
    std::string seen;
    char buffer[4096];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(": started") != std::string::npos) {
            figures = Figures{};
            figures->startMs = std::chrono::duration<double, std::milli>(Clock::now() - launched).count();
            break;
        }
    }
    if (figures) {
        // The rest of what it says is read (and dropped) while it rests, so it never blocks.
        std::thread drain([fd = pipeFds[0]] {
            char rest[4096];
            while (read(fd, rest, sizeof rest) > 0) {}
        });
        std::this_thread::sleep_for(std::chrono::seconds(2)); // the start-up's own late work
        // A click on the desktop, away from the tray: the window the application opened at
        // start closes.
        std::system("xdotool mousemove 400 600 click 1 >/dev/null 2>&1");
        std::this_thread::sleep_for(std::chrono::seconds(settleSeconds));
        const double cpuBefore = processCpuSeconds(pid);
        const auto switchesBefore = contextSwitches(pid);
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        figures->idleCpuPercent = 100.0 * (processCpuSeconds(pid) - cpuBefore) / idleSeconds;
        figures->wakeUpsPerMinute =
            60.0 * static_cast<double>(wakeUps(switchesBefore, contextSwitches(pid))) / idleSeconds;
        figures->rssMiB = static_cast<double>(statusField(pid, "VmRSS")) / 1024.0;
        figures->threads = static_cast<int>(statusField(pid, "Threads"));
        figures->libraries = sharedLibraries(pid);
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        drain.join();
    } else {
        std::fprintf(stderr, "%s did not say it started:\n%s\n", program.c_str(), seen.c_str());
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    close(pipeFds[0]);
    std::filesystem::remove_all(home);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    const int idleSeconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const int settleSeconds = argc > 3 ? std::max(0, std::atoi(argv[3])) : 35;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "no DISPLAY: run inside scripts/with-test-services.sh\n");
        return 1;
    }
    const auto here = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string peer = (here / "ov_bench_peer_bare_tray_app").string();
    const std::string ours = (here.parent_path() / "src" / "orbel-video").string();

    std::vector<Figures> peerRuns, ourRuns;
    std::printf("load average %.1f; %d rounds, %d s at rest each\n", ov::bench::loadAverage(), rounds, idleSeconds);
    std::printf("%-10s %10s %12s %10s %9s %8s %10s\n", "", "start ms", "idle CPU %", "wakes/min", "RSS MiB", "threads",
                "libraries");
    for (int round = 0; round < rounds; ++round) {
        for (const auto& [name, program, runs] :
             {std::tuple{"bare Qt", peer, &peerRuns}, std::tuple{"ours", ours, &ourRuns}}) {
            const auto figures = measure(program, idleSeconds, settleSeconds);
            if (!figures) return 1;
            runs->push_back(*figures);
            std::printf("%-10s %10.0f %12.2f %10.1f %9.1f %8d %10d\n", name, figures->startMs, figures->idleCpuPercent,
                        figures->wakeUpsPerMinute, figures->rssMiB, figures->threads, figures->libraries);
            std::fflush(stdout);
        }
    }
    const auto medianOf = [](const std::vector<Figures>& runs, double Figures::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*field);
        return ov::bench::median(values);
    };
    const double peerStart = medianOf(peerRuns, &Figures::startMs), ourStart = medianOf(ourRuns, &Figures::startMs);
    const double peerRss = medianOf(peerRuns, &Figures::rssMiB), ourRss = medianOf(ourRuns, &Figures::rssMiB);
    std::printf("median start-up %.0f ms beside %.0f ms: %.2f times (goal at most 2)\n", ourStart, peerStart,
                ourStart / peerStart);
    std::printf("median idle RSS %.1f MiB beside %.1f MiB: %.2f times (goal at most 2)\n", ourRss, peerRss,
                ourRss / peerRss);
    std::printf("median idle CPU %.2f %% beside %.2f %% (goal 0)\n", medianOf(ourRuns, &Figures::idleCpuPercent),
                medianOf(peerRuns, &Figures::idleCpuPercent));
    std::printf("median wake-ups a minute at rest %.1f beside %.1f\n", medianOf(ourRuns, &Figures::wakeUpsPerMinute),
                medianOf(peerRuns, &Figures::wakeUpsPerMinute));
    return 0;
}
