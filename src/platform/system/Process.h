#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// What became of one run of an outside program.
struct ProcessResult {
    bool started = false;       // false: the program could not be started (see `error`)
    bool timedOut = false;      // the time limit passed and the program was killed
    int exitStatus = -1;        // the exit status when it exited normally, else -1
    int terminatingSignal = 0;  // the signal that ended it, else 0
    std::string standardOutput; // at most ProcessOptions::outputLimit bytes (the start)
    std::string standardError;  // at most ProcessOptions::outputLimit bytes (the end)
    std::string error;          // why it could not be started

    // Started, exited by itself with status 0, within its time limit.
    bool succeeded() const { return started && !timedOut && terminatingSignal == 0 && exitStatus == 0; }
    // One line for a person: what went wrong, with the end of the program's error output.
    std::string describeFailure(const std::string& programName) const;
};

struct ProcessOptions {
    std::chrono::milliseconds timeLimit{std::chrono::minutes(5)};
    std::size_t outputLimit = 64 * 1024;
    std::optional<std::filesystem::path> workingDirectory;
};

// What became of starting a program that is left to run on its own (`Process::startDetached`).
struct DetachedStart {
    bool started = false;          // false: it could not be started (see `error`)
    std::optional<int> exitStatus; // it ended within the settling time with this status
    int terminatingSignal = 0;     // it was ended by this signal within the settling time
    std::string standardError;     // what it wrote on standard error meanwhile (the end)
    std::string error;             // why it could not be started

    // Started, and not ended with an error within the settling time (still running counts).
    bool succeeded() const { return started && terminatingSignal == 0 && exitStatus.value_or(0) == 0; }
    std::string describeFailure(const std::string& programName) const;
};

// Where an executable was found, or why not.
struct ExecutableLookup {
    std::optional<std::filesystem::path> path;
    std::string error;
};

// Runs an outside program directly (never through a shell) with an argument list. Standard
// input is /dev/null (or the options' text); standard output and error are captured up to a bound; the run is killed
// when its time limit passes. Blocks the calling thread until the program has ended.
class Process final {
public:
    // `standardInput`: what the program reads on its standard input, held in memory (an
    // anonymous in-memory file, readable and seekable, also when opened again as /dev/stdin):
    // no file on any disk.
    static ProcessResult run(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const ProcessOptions& options = {},
                             const std::optional<std::string>& standardInput = std::nullopt);

    // Starts a program that lives on its own, as a desktop opener does (it may stay in the
    // foreground for a browser's whole life): in its own session (no terminal, no signal of
    // ours reaches it), standard input and output on /dev/null. Waits at most `settle` for it to
    // end, to hear an error it reports at once; it is never killed, and is reaped whenever it
    // ends. What it writes on standard error after `settle` is dropped.
    static DetachedStart startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                       std::chrono::milliseconds settle);

    // The program to run for `name`: the path in the setting `settingKey` when one is set (it
    // must be an executable file), else the first executable `name` on PATH.
    static ExecutableLookup findExecutable(const std::string& name, const std::string& settingKey);
    // The first executable `name` in the colon-separated `searchPath`.
    static std::optional<std::filesystem::path> searchPath(const std::string& name, const std::string& searchPath);
};

} // namespace ov::platform
