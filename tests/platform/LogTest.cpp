/*
 * Checks the logger by capturing standard error around calls to it and comparing the text that
 * comes out. Covered are the shape of one line, the threshold that leaves lines out, and whole
 * lines under concurrent writers. The threshold outlives a test, so the one that changes it puts
 * the old value back.
 */
#include "platform/Log.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace ov::platform {
namespace {

// Runs `write` and returns what it put on standard error.
template <typename F> std::string stderrOf(F write) {
    testing::internal::CaptureStderr();
    write();
    return testing::internal::GetCapturedStderr();
}

TEST(Log, OneLineWithTimeLevelAndModuleOnStandardError) {
    const std::string line =
        stderrOf([] { log(LogLevel::warning, "uploader", "chunk 3 failed: Connection reset by peer"); });
    // The match must cover the whole capture, so a second line or a missing newline fails too.
    const std::regex shape(
        R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} warning uploader: chunk 3 failed: Connection reset by peer\n)");
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
}

TEST(Log, LinesBelowTheThresholdAreLeftOut) {
    const LogLevel before = logThreshold();
    setLogThreshold(LogLevel::info);
    std::string written = stderrOf([] {
        log(LogLevel::debug, "m", "hidden");
        log(LogLevel::info, "m", "shown");
    });
    EXPECT_EQ(written.find("hidden"), std::string::npos);
    EXPECT_NE(written.find("info m: shown"), std::string::npos);

    setLogThreshold(LogLevel::debug);
    written = stderrOf([] { log(LogLevel::debug, "m", "now shown"); });
    EXPECT_NE(written.find("debug m: now shown"), std::string::npos);
    setLogThreshold(LogLevel::error);
    // Warning ranks below error, so the capture must be empty, not merely lack this text.
    written = stderrOf([] { log(LogLevel::warning, "m", "not an error"); });
    EXPECT_EQ(written, "");
    setLogThreshold(before);
}

TEST(Log, LinesFromManyThreadsDoNotInterleave) {
    const std::string text(200, 'x');
    const std::string written = stderrOf([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 50; ++i) log(LogLevel::info, "threads", text);
            });
        }
        // The joins come before the capture ends, so every thread's output is in it.
        for (auto& t : threads) t.join();
    });
    const std::regex line(R"(\S+ \S+ info threads: x{200})");
    std::size_t lines = 0;
    // Walks newline to newline; 4 threads of 50 lines give the 200 expected below.
    for (std::size_t start = 0, end; (end = written.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_TRUE(std::regex_match(written.substr(start, end - start), line));
        ++lines;
    }
    EXPECT_EQ(lines, 200u);
}

} // namespace
} // namespace ov::platform
