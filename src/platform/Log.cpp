#include "platform/Log.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace ov::platform {

namespace {

LogLevel thresholdFromEnvironment() {
    const char* value = std::getenv("OV_LOG_LEVEL");
    const std::string_view text = value ? value : "";
    for (auto level : {LogLevel::debug, LogLevel::info, LogLevel::warning, LogLevel::error}) {
        if (text == logLevelName(level)) return level;
    }
    return LogLevel::info;
}

// Read while the library loads, before any thread runs: reading the environment on a worker
// while another thread sets a variable can crash inside getenv.
std::atomic<LogLevel> gThreshold{thresholdFromEnvironment()};

std::atomic<LogLevel>& threshold() { return gThreshold; }

// The time zone, likewise read while the library loads: the C library reads TZ from the
// environment at the first local time it is asked for, which a log line on a worker could be
// while the main thread sets a variable. Once read, local times never look at the environment.
const bool gTimeZoneRead = [] {
    tzset();
    return true;
}();

// "2024-05-03 14:02:11.043", local time.
std::string timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    const auto length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + length, sizeof text - length, ".%03d", static_cast<int>(millis));
    return text;
}

} // namespace

std::string_view logLevelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    }
    return "info";
}

LogLevel logThreshold() { return threshold().load(); }

void setLogThreshold(LogLevel level) { threshold().store(level); }

void log(LogLevel level, std::string_view module, std::string_view text) {
    if (level < logThreshold()) return;
    std::string line = timestamp();
    line += ' ';
    line += logLevelName(level);
    line += ' ';
    line += module;
    line += ": ";
    line += text;
    line += '\n';
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace ov::platform
