#include "upload/manager/UploadManagerFixture.h"

#include "support/MovingPattern.h"
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ov;
using namespace ov::test;
using namespace std::chrono_literals;

namespace {

// The upload runner as a child process whose output lines can be awaited.
class Runner {
public:
    explicit Runner(const std::vector<std::string>& arguments) {
        const std::string program =
            (std::filesystem::path(OV_BINARY_DIR) / "tools" / "upload-runner" / "ov-upload-runner").string();
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ::close(output[1]);
        fd_ = output[0];
    }

    ~Runner() {
        if (pid_ > 0) kill();
        if (fd_ >= 0) ::close(fd_);
    }

    // Waits for an output line that starts with `prefix`; the lines read go to `lines`.
    bool waitForLine(const std::string& prefix, std::chrono::milliseconds timeout = 60s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            for (std::size_t at; (at = pending_.find('\n')) != std::string::npos;) {
                lines.push_back(pending_.substr(0, at));
                pending_.erase(0, at + 1);
                if (lines.back().rfind(prefix, 0) == 0) return true;
            }
            pollfd descriptor{fd_, POLLIN, 0};
            if (::poll(&descriptor, 1, 100) > 0) {
                char buffer[512];
                const auto n = ::read(fd_, buffer, sizeof buffer);
                if (n <= 0) return false;
                pending_.append(buffer, static_cast<std::size_t>(n));
            }
        }
        return false;
    }

    void kill() {
        ::kill(pid_, SIGKILL);
        wait();
    }

    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::vector<std::string> lines;

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string pending_;
};

std::string chunkBytes(int number, std::size_t size) {
    // The runner's chunk contents.
    std::mt19937 random(static_cast<unsigned>(number * 7919));
    std::string data(size, '\0');
    for (auto& c : data) c = static_cast<char>(random());
    return data;
}

class RestartTest : public UploadManagerFixture {};

TEST_F(RestartTest, UploadKilledHalfWayIsFinishedByTheNextStart) {
    constexpr int chunks = 5;
    constexpr std::size_t size = 768 * 1024;
    scriptRoad();
    // The transfers from the third chunk on hang (long enough for a loaded machine), so the
    // process dies with chunks still to upload.
    for (std::int16_t number = 3; number <= chunks; ++number) {
        LocalObjectStore::inject(bucket, {{"op", "UploadPart"},
                                          {"prefix", S3ChunkedUploader::objectKey(screenID, number)},
                                          {"action", "delay"},
                                          {"delayMs", 15000},
                                          {"times", 1}});
    }
    const auto data = dir / "runner";

    {
        Runner first({"record", data.string(), std::to_string(chunks), std::to_string(size)});
        ASSERT_TRUE(first.waitForLine("armed"));
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto log = LocalObjectStore::log(bucket);
                return completedChunks().size() == 2 && LocalObjectStore::count(log, "UploadPart") >= 3;
            },
            30s));
        first.kill();
    }
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2}));
    EXPECT_TRUE(requestsTo("/video/77/compress").empty());

    Runner second({"resume", data.string()});
    ASSERT_TRUE(second.waitForLine("resumed"));
    EXPECT_EQ(second.lines.back(), "resumed 1");
    ASSERT_TRUE(second.waitForLine("done")) << testing::PrintToString(second.lines);
    EXPECT_EQ(second.wait(), 0);

    // Every chunk is up exactly once, byte for byte; registration and compress went out once.
    EXPECT_EQ(completedChunks(), (std::vector<int>{1, 2, 3, 4, 5}));
    for (int number = 1; number <= chunks; ++number) {
        EXPECT_EQ(storedObject(screenID, number), chunkBytes(number, size)) << "chunk " << number;
    }
    EXPECT_EQ(requestsTo("/video").size(), 1u);
    const auto compress = requestsTo("/video/77/compress");
    ASSERT_EQ(compress.size(), 1u);
    EXPECT_EQ(formFields(compress[0].body).at("recording_file_parts_info[4512]"), "5");
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);

    // A third start finds nothing left to do.
    Runner third({"resume", data.string()});
    ASSERT_TRUE(third.waitForLine("resumed"));
    EXPECT_EQ(third.lines.back(), "resumed 0");
    EXPECT_EQ(third.wait(), 0);
}

// The same for a real recording: the process records the screen and the sine microphone and
// dies by SIGKILL while its chunks are still uploading; the next start sends every chunk the
// recording had finished, once, and compresses once.
TEST_F(RestartTest, RecordingKilledWhileItsChunksUploadIsFinishedByTheNextStart) {
    if (!test::hasXServer() || !std::getenv("PULSE_SERVER")) {
        GTEST_SKIP() << "needs the test X server (DISPLAY) and sound server (PULSE_SERVER); ./test.sh starts both";
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    scriptRoad();
    // The second chunk's transfer hangs while the recording goes on.
    LocalObjectStore::inject(bucket, {{"op", "UploadPart"},
                                      {"prefix", S3ChunkedUploader::objectKey(screenID, 2)},
                                      {"action", "delay"},
                                      {"delayMs", 5000},
                                      {"times", 1}});
    const auto data = dir / "runner";
    {
        MovingPattern pattern;
        Runner first({"capture", data.string()});
        ASSERT_TRUE(first.waitForLine("recording", 60s)) << testing::PrintToString(first.lines);
        ASSERT_TRUE(waitUntil(
            [&] {
                return !completedChunks().empty() &&
                       LocalObjectStore::count(LocalObjectStore::log(bucket), "UploadPart") >= 2;
            },
            60s));
        spinEventLoop(1500ms); // more chunks finish while the hanging one is still on its way
        first.kill();
    }
    EXPECT_TRUE(requestsTo("/video/77/compress").empty());

    // What the killed run had finished.
    std::vector<platform::VideoChunk> chunks;
    {
        platform::CoreDataDefault earlier(data / "store");
        const auto recordings = earlier.recordConfigurations();
        ASSERT_EQ(recordings.size(), 1u);
        chunks = earlier.videoChunks(recordings[0].objectID);
    }
    ASSERT_GE(chunks.size(), 2u);
    std::map<int, std::string> contents;
    for (const auto& chunk : chunks) contents[chunk.fileOffset] = readFile(chunk.fileURL);

    Runner second({"resume", data.string()});
    ASSERT_TRUE(second.waitForLine("resumed"));
    EXPECT_EQ(second.lines.back(), "resumed 1");
    ASSERT_TRUE(second.waitForLine("done")) << testing::PrintToString(second.lines);
    EXPECT_EQ(second.wait(), 0);

    std::vector<int> expected;
    for (int number = 1; number <= static_cast<int>(chunks.size()); ++number) expected.push_back(number);
    EXPECT_EQ(completedChunks(), expected) << "every finished chunk once";
    for (const auto& [number, bytes] : contents) {
        EXPECT_TRUE(storedObject(screenID, number) == bytes) << "chunk " << number << " differs";
    }
    EXPECT_EQ(requestsTo("/video").size(), 1u);
    const auto compress = requestsTo("/video/77/compress");
    ASSERT_EQ(compress.size(), 1u);
    EXPECT_EQ(formFields(compress[0].body).at("recording_file_parts_info[4512]"), std::to_string(chunks.size()));
    EXPECT_EQ(requestsTo("/video_delivery/render_immediately").size(), 1u);
}

} // namespace
