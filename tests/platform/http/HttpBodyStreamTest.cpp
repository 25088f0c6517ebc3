/*
 * Checks request bodies built from memory pieces and file ranges, first by reading them directly,
 * then by posting them to a local HTTP server. The direct tests pull bytes through a reader until
 * it returns zero, the end of the body, or nothing, an error. The network tests start the server
 * before the client, so the client is destroyed first, and send through a helper that blocks until
 * the completion has run. What the server saw is shared between its handler thread and the test
 * under one mutex.
 */
#include "platform/http/HttpBodyStream.h"
#include "platform/http/HttpClient.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace ov::platform {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The peak resident memory of this process, in bytes.
std::uint64_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The label is six characters long and the figure is in kB: "VmHWM: 2048 kB" gives 2048 *
        // 1024 = 2097152 bytes. The number parser skips the leading blanks and stops at the unit.
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    }
    return 0;
}

class HttpBodyStreamTest : public ::testing::Test {
protected:
    void TearDown() override { fs::remove_all(dir); }
    // GoogleTest builds a new fixture object for each test, so each one gets its own folder.
    fs::path dir = test::makeTempDir("ov-body");
};

TEST_F(HttpBodyStreamTest, ReadsPiecesInOrderAFileRangeAtMostABufferAtATime) {
    writeFile(dir / "clip.bin", "0123456789abcdefghij");
    // The range skips 3 bytes of the file and takes 12, "3456789abcde", so the body is 6 + 0 + 12
    // + 7 = 25 bytes. The empty piece must not surface as a read of zero bytes, which the loops
    // below take for the end.
    HttpBodyStream stream({HttpBodyPiece::fromBytes("<head>"), HttpBodyPiece::fromBytes(""),
                           HttpBodyPiece::fromFile(dir / "clip.bin", 3, 12), HttpBodyPiece::fromBytes("</tail>")},
                          5);
    const std::string expected = "<head>3456789abcde</tail>";
    EXPECT_EQ(stream.size(), expected.size());
    EXPECT_EQ(stream.readAll(), expected);

    HttpBodyReader reader(std::make_shared<HttpBodyStream>(stream));
    std::string seen;
    char buffer[64];
    while (auto got = reader.read(buffer, sizeof buffer)) {
        if (*got == 0) break;
        // 7 is the length of "</tail>", the longest memory piece. A larger read would mean that
        // pieces were joined or the file buffer was exceeded.
        EXPECT_LE(*got, 7u) << "a file is read a buffer (5 bytes) at a time; memory pieces whole";
        seen.append(buffer, *got);
    }
    EXPECT_EQ(seen, expected);

    // A resend starts again from any position.
    for (std::uint64_t position : {0ull, 4ull, 6ull, 10ull, 18ull, 25ull}) {
        // The positions cover the start (0), the middle of a memory piece (4), the file's first
        // byte after the empty piece (6), the middle of the file range (10, which is file offset 3
        // + 4 = 7), the start of the last piece (18) and the very end (25).
        ASSERT_TRUE(reader.seek(position));
        std::string rest;
        while (auto got = reader.read(buffer, 3)) {
            if (*got == 0) break;
            rest.append(buffer, *got);
        }
        EXPECT_EQ(rest, expected.substr(position)) << position;
    }
    // 25, the size, is still a valid position with nothing left to read; one past it is refused.
    EXPECT_FALSE(reader.seek(26));
}

TEST_F(HttpBodyStreamTest, MissingOrShortFileIsAReadError) {
    writeFile(dir / "short.bin", "abc");
    for (const auto& piece :
         {HttpBodyPiece::fromFile(dir / "gone.bin", 0, 3), HttpBodyPiece::fromFile(dir / "short.bin", 0, 10)}) {
        HttpBodyReader reader(std::make_shared<HttpBodyStream>(std::vector<HttpBodyPiece>{piece}));
        char buffer[16];
        std::optional<std::size_t> got;
        // The short file may yield its three bytes before it fails, so reading goes on until zero
        // or nothing. Ending on nothing shows that the missing bytes are not passed off as a
        // normal end.
        do {
            got = reader.read(buffer, sizeof buffer);
        } while (got && *got > 0);
        EXPECT_FALSE(got);
        ASSERT_TRUE(reader.error());
        EXPECT_EQ(reader.error()->code, URLError::requestBodyStreamExhausted);
    }
}

// A server that reads each body as it arrives and keeps only its length, its first and last
// bytes, so the test itself holds no large body.
class StreamingServer {
public:
    StreamingServer() {
        server_.Post("/start",
                     [](const httplib::Request&, httplib::Response& res, const httplib::ContentReader& content) {
                         // The body is read to its end and dropped before the answer. A 307 keeps
                         // the method and the body, so the client has to rewind its stream and
                         // post everything again.
                         content([](const char*, size_t) { return true; });
                         res.status = 307;
                         res.set_header("Location", "/upload");
                     });
        server_.Post("/upload", [this](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& content) {
            std::uint64_t length = 0;
            std::string head, tail;
            content([&](const char* data, size_t size) {
                if (head.size() < 16) head.append(data, std::min<size_t>(size, 16 - head.size()));
                // The chunk is appended whole and then cut to the last 16 bytes, so a mark split
                // across two chunks is still found: 16 held plus 4096 new makes 4112, of which
                // 4096 are erased.
                tail.append(data, size);
                if (tail.size() > 16) tail.erase(0, tail.size() - 16);
                length += size;
                return true;
            });
            // The handler runs on a server thread. It counts in locals and publishes the results
            // together, under the lock the test takes to read them.
            std::lock_guard lock(mutex_);
            seenLength = length;
            seenHead = head;
            seenTail = tail;
            seenContentLength = req.get_header_value("Content-Length");
            res.set_content("{}", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        // Bound and listening already: connections wait until the thread accepts them. stop()
        // only reaches a server that runs its accept loop, so the test waits for it.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~StreamingServer() {
        // stop() ends the accept loop, which lets join() return; destroying a thread that is still
        // joinable would terminate the process.
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

    std::mutex mutex_;
    std::uint64_t seenLength = 0;
    std::string seenHead, seenTail, seenContentLength;

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

HttpResult post(HttpClient& client, HttpRequest request) {
    std::optional<HttpResult> result;
    client.dataTask(std::move(request), [&result](HttpResult r) { result = std::move(r); });
    EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, std::chrono::seconds(120)));
    // After a timeout the expectation has already failed, and an empty result lets the caller's
    // own checks run.
    return result.value_or(HttpResult{});
}

TEST_F(HttpBodyStreamTest, LargeFileIsSentWithoutBeingHeldInMemory) {
    constexpr std::uint64_t fileSize = 128ull << 20;
    const fs::path file = dir / "large.bin";
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(fileSize)), 0); // sparse: zeros between the marks
        ASSERT_EQ(::pwrite(fd, "FIRST", 5, 0), 5);
        ASSERT_EQ(::pwrite(fd, "LAST", 4, static_cast<off_t>(fileSize - 4)), 4);
        ::close(fd);
    }
    StreamingServer server;
    HttpClient client;
    HttpRequest request;
    request.url = server.url("/start"); // redirected with 307: the body is sent again from its start
    request.method = "POST";
    request.setHeader("Content-Type", "application/octet-stream");
    request.bodyStream = std::make_shared<HttpBodyStream>(std::vector<HttpBodyPiece>{
        HttpBodyPiece::fromBytes("<"), HttpBodyPiece::fromFile(file, 0, fileSize), HttpBodyPiece::fromBytes(">")});

    // The peak is a high-water mark, so the difference shows only what the transfer added to it.
    // It is read after the server and client exist, which keeps their setup out of the figure.
    const std::uint64_t peakBefore = peakResidentBytes();
    auto result = post(client, request);
    const std::uint64_t growth = peakResidentBytes() - peakBefore;

    ASSERT_FALSE(result.error) << result.error->description;
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode, 200);
    std::lock_guard lock(server.mutex_);
    // The two extra bytes are "<" and ">". Only /upload records anything, so this is the length of
    // the second sending, not the sum of both.
    EXPECT_EQ(server.seenLength, fileSize + 2);
    EXPECT_EQ(server.seenContentLength, std::to_string(fileSize + 2));
    EXPECT_EQ(server.seenHead.substr(0, 6), "<FIRST");
    EXPECT_EQ(server.seenTail.substr(server.seenTail.size() - 5), "LAST>");
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps the pages of freed buffers resident (about 90 MiB here, whatever the
    // body's size): the bound is checked in the other builds.
    (void)growth;
#else
    // Half the file is 64 MiB, while holding the body even once would take 128 MiB.
    EXPECT_LT(growth, fileSize / 2) << "the peak memory grew by " << (growth >> 20) << " MiB";
#endif
}

TEST_F(HttpBodyStreamTest, FileShorterThanPromisedFailsTheRequestWithoutCancelling) {
    writeFile(dir / "shrunk.bin", "abc");
    StreamingServer server;
    HttpClient client;
    HttpRequest request;
    request.url = server.url("/upload");
    request.method = "POST";
    // The piece promises 1000 bytes of a file that has 3, so the body runs dry during the
    // transfer. The error must name the stream as the cause.
    request.bodyStream = std::make_shared<HttpBodyStream>(
        std::vector<HttpBodyPiece>{HttpBodyPiece::fromFile(dir / "shrunk.bin", 0, 1000)});
    auto result = post(client, request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, URLError::requestBodyStreamExhausted);
}

} // namespace
} // namespace ov::platform
