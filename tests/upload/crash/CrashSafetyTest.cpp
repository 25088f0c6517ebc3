// Not in a ThreadSanitizer folder: the writer it starts is built only in the regular build.
#include "platform/store/CoreDataDefault.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

extern char** environ;

namespace fs = std::filesystem;

// A process killed right after it reported a chunk row written must leave that row in the
// store file for the next start.
TEST(StoreCrashSafety, AChunkReportedWrittenSurvivesSigkill) {
    const fs::path helper = ov::test::binaryDir() / "tools" / "store-crash-writer" / "ov-store-crash-writer";
    ASSERT_TRUE(fs::exists(helper)) << helper;
    const auto dir = ov::test::makeTempDir("ov-store-crash");
    const std::string chunkURL = "file://" + (dir / "rec" / "captured-01.mp4").string();

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string helperPath = helper.string();
    const std::string folder = dir.string();
    char* argv[] = {const_cast<char*>(helperPath.c_str()), const_cast<char*>(folder.c_str()),
                    const_cast<char*>(chunkURL.c_str()), nullptr};
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, helperPath.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);

    // The writer may log before it reports; the report is the line that starts with "written".
    std::string line;
    char c = 0;
    while (!line.starts_with("written ") && read(out[0], &c, 1) == 1) {
        if (c == '\n') {
            line.clear();
        } else {
            line += c;
        }
    }
    while (line.starts_with("written ") && read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    close(out[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer must not exit by itself";
    ASSERT_TRUE(line.starts_with("written ")) << line;
    const auto recording = std::stoll(line.substr(8));

    ov::platform::CoreDataDefault store(dir);
    EXPECT_FALSE(store.openFailure());
    const auto chunks = store.videoChunks(recording);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].fileURL, chunkURL);
    EXPECT_EQ(chunks[0].fileOffset, 1);
    EXPECT_FALSE(chunks[0].isUploaded);
    EXPECT_TRUE(store.recordConfiguration(recording));
    fs::remove_all(dir);
}
