/*
 * Checks how form bodies are built and how they reach a server. The first tests encode
 * `MultiPartData` and compare the result byte by byte, including file parts that are read from
 * disk late. The fixture tests then send such bodies through `NetworkRequestManager` to a local
 * back end and read its request log to see what arrived, or that nothing did. Prepared bytes take
 * the place of a structured body, but a structured body that cannot be encoded still fails the
 * request.
 */
#include "BackendTestSupport.h"
#include "backend/MultiPartData.h"
#include "backend/NetworkRequestManager.h"
#include "backend/UserManager.h"
#include "platform/http/HttpBodyStream.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Returns the whole encoded body as text. A failure gives a marker such as `<failed>`, so the
// caller's comparison shows what went wrong. `EXPECT_TRUE` is used because the fatal `ASSERT_`
// macros cannot return from a function that yields a value.
std::string bodyOf(const MultiPartData& multipart) {
    auto encoded = multipart.encode();
    EXPECT_TRUE(encoded.isSuccess());
    return encoded.isSuccess() ? (*encoded.value())->readAll().value_or("<unreadable>") : "<failed>";
}

TEST(MultipartBodyTest, EachRequestDrawsANewBoundary) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto boundary = Boundary::random();
        EXPECT_TRUE(std::regex_match(boundary, std::regex("WebKitFormBoundary[0-9a-f]{16}"))) << boundary;
        seen.insert(boundary);
    }
    // The set drops duplicates, so a size of 50 means that no boundary was repeated. With 16 hex
    // digits, or 64 bits, a chance repeat is practically impossible.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(MultipartBodyTest, StructuredBodiesByteByByte) {
    // Without parts there is not even a closing boundary line.
    MultiPartData none{"XYZ", {}};
    EXPECT_EQ(bodyOf(none), "");

    MultiPartData one{"XYZ", {}};
    one.appendData("hello", "greeting");
    // The first boundary line starts the body directly. Each later one is preceded by a line break
    // that belongs to the boundary and not to the content, so `hello` stays five bytes.
    EXPECT_EQ(bodyOf(one),
              "--XYZ\r\n"
              "Content-Disposition: form-data; name=\"greeting\"\r\n"
              "\r\n"
              "hello"
              "\r\n--XYZ--\r\n");

    MultiPartData three{"XYZ", {}};
    three.appendData("{\"a\":1}", "meta", "application/json");
    // The `s` suffix keeps the zero byte and what follows: the content is 7 bytes, where a plain
    // literal would end after 4. Its own final line break must survive next to the one of the
    // boundary.
    three.appendData("\x89PNG\0\r\n"s, "picture", "a b.png", "image/png");
    three.appendData("", "empty");
    EXPECT_EQ(bodyOf(three),
              "--XYZ\r\n"
              "Content-Disposition: form-data; name=\"meta\"\r\n"
              "Content-Type: application/json\r\n"
              "\r\n"
              "{\"a\":1}"
              "\r\n--XYZ\r\n"
              "Content-Disposition: form-data; name=\"picture\"; filename=\"a b.png\"\r\n"
              "Content-Type: image/png\r\n"
              "\r\n"
              "\x89PNG\0\r\n"
              "\r\n--XYZ\r\n"
              "Content-Disposition: form-data; name=\"empty\"\r\n"
              "\r\n"
              "\r\n--XYZ--\r\n"s);
}

TEST(MultipartBodyTest, FilePartsStayOnDiskUntilSent) {
    const fs::path dir = test::makeTempDir("ov-multipart");
    // The temporary stream closes at the end of the statement, so all 11 bytes are on disk before
    // the file is appended.
    std::ofstream(dir / "clip.mp4", std::ios::binary) << "MOVIE-BYTES";
    MultiPartData multipart{"B", {}};
    multipart.appendData("x", "title");
    ASSERT_TRUE(multipart.appendFile(dir / "clip.mp4", "file", "clip.mp4", "video/mp4"));
    // A missing file is refused at once and adds no part: the body compared below holds only the
    // title and the clip.
    EXPECT_FALSE(multipart.appendFile(dir / "missing.mp4", "file", "missing.mp4", "video/mp4"));

    auto encoded = multipart.encode();
    ASSERT_TRUE(encoded.isSuccess());
    const auto& stream = **encoded.value();
    bool fileKeptOnDisk = false;
    for (const auto& piece : stream.pieces()) {
        // A piece backed by a file holds no bytes, only the length 11 of `MOVIE-BYTES`. The flag
        // starts as false, so a body without a file piece fails as well.
        if (piece.file) fileKeptOnDisk = piece.bytes.empty() && piece.length == 11;
    }
    EXPECT_TRUE(fileKeptOnDisk) << "the file's bytes are read only while the body is sent";
    EXPECT_EQ(stream.readAll(),
              "--B\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nx"
              "\r\n--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"clip.mp4\"\r\n"
              "Content-Type: video/mp4\r\n\r\nMOVIE-BYTES\r\n--B--\r\n");

    // A file that is gone, or shorter than it was, fails the encoding before anything is sent.
    std::ofstream(dir / "clip.mp4", std::ios::binary) << "SHORT";
    // Rewriting the file left 5 bytes of the 11 it had when appended. The same object is encoded
    // again, so the file is checked at each encoding and not just when it is added.
    EXPECT_FALSE(multipart.encode().isSuccess());
    fs::remove(dir / "clip.mp4");
    auto gone = multipart.encode();
    ASSERT_FALSE(gone.isSuccess());
    EXPECT_EQ(gone.error()->code, ENOENT);
    EXPECT_EQ(gone.error()->type, ErrorType::general);
    fs::remove_all(dir);
}

// Gives each test its own back end and a manager that talks to it as a signed-in user. The address
// is passed through the environment, which the whole process shares, so `TearDown` clears it for
// the tests that follow.
class MultipartUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.isRunning());
        test::useBackendAs(backend, "me@x.io", "tok");
    }
    void TearDown() override { unsetenv("OV_BACKEND_URL"); }

    // Starts an upload and waits for its answer. `data` is moved into the call, so the lambda is
    // good for one run. The boundary is fixed, and bodies passed in have to be built with the same
    // one.
    Response<Dictionary> upload(const std::optional<MultiPartData>& multipart, std::optional<std::string> data) {
        return test::waitForAnswer<Dictionary>([&](auto done) {
            manager.uploadMultipart("media/upload", RequestMethod::POST, NetworkRequestManager::defaultParameters(),
                                    RequestEncoding::form(), multipart, std::move(data), "BOUNDARY", done);
        });
    }

    // Declared before the manager, so it is destroyed after it and the server outlives its client.
    test::LocalBackend backend;
    NetworkRequestManager manager;
};

TEST_F(MultipartUploadTest, PreparedBytesWinOverAStructuredBodyAndCarryNoUserAgent) {
    backend.answerJSON("POST", "/media/upload", {{"status", true}});
    MultiPartData ignored{"BOUNDARY", {}};
    ignored.appendData("not sent", "other");
    const std::string prepared =
        "--BOUNDARY\r\nContent-Disposition: form-data; name=\"data\"\r\n\r\n[{\"a\":1}]\r\n"
        "\r\n--BOUNDARY--\r\n";
    auto answer = upload(ignored, prepared);
    ASSERT_TRUE(answer.result.isSuccess());

    auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    const auto& seen = log[0];
    EXPECT_EQ(seen.method, "POST");
    // The default parameters travel in the query even though this is a POST, since the body is
    // taken by the form data.
    EXPECT_EQ(seen.query, "authentication_token=tok&device=ios&email=me%40x.io");
    EXPECT_EQ(seen.header("Content-Type"), "multipart/form-data; boundary=BOUNDARY");
    EXPECT_EQ(seen.header("Content-Length"), std::to_string(prepared.size()));
    EXPECT_EQ(seen.header("User-Agent"), "");
    ASSERT_EQ(seen.parts.size(), 1u);
    EXPECT_EQ(seen.parts[0].name, "data");
    EXPECT_EQ(seen.parts[0].fileName, "");
    EXPECT_EQ(seen.parts[0].contentType, "");
    EXPECT_EQ(seen.parts[0].content, "[{\"a\":1}]\r\n") << "the field keeps the line break before the empty line";
}

TEST_F(MultipartUploadTest, FilePartIsStreamedAndAnUnreadableOneSendsNothing) {
    backend.answerJSON("POST", "/media/upload", {{"status", true}});
    const fs::path dir = test::makeTempDir("ov-multipart");
    std::string movie(300 * 1024, '\0');
    // The values wrap at 256, and as 7 is odd each run of 256 bytes holds every byte value, zero
    // and line breaks included. Text handling along the way would damage the content.
    for (std::size_t i = 0; i < movie.size(); ++i) movie[i] = static_cast<char>(i * 7);
    std::ofstream(dir / "clip.mp4", std::ios::binary) << movie;
    MultiPartData multipart{"BOUNDARY", {}};
    multipart.appendData("Demo", "title");
    ASSERT_TRUE(multipart.appendFile(dir / "clip.mp4", "file", "clip.mp4", "video/mp4"));

    auto answer = upload(multipart, std::nullopt);
    ASSERT_TRUE(answer.result.isSuccess());
    auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    ASSERT_EQ(log[0].parts.size(), 2u);
    // The part is picked by name, so the check does not depend on the order in the log.
    const auto& file = log[0].parts[0].name == "file" ? log[0].parts[0] : log[0].parts[1];
    EXPECT_EQ(file.fileName, "clip.mp4");
    EXPECT_EQ(file.contentType, "video/mp4");
    // Compared inside `EXPECT_TRUE` so that a mismatch does not print two strings of 300 KiB.
    EXPECT_TRUE(file.content == movie) << "the file arrives whole";

    // The log is emptied first, so that an empty log afterwards speaks for the failed upload
    // alone. The file vanishes after it was appended, which moves the failure to the encoding.
    backend.clearRequests();
    fs::remove_all(dir);
    auto failed = upload(multipart, std::nullopt);
    ASSERT_TRUE(failed.result.error());
    EXPECT_EQ(failed.result.error()->code, ENOENT);
    EXPECT_FALSE(failed.httpResponse);
    EXPECT_TRUE(failed.additionalInfo.empty());
    EXPECT_TRUE(backend.requests().empty()) << "nothing is sent";
    // A request that failed before sending must not stay in the list of running tasks.
    EXPECT_TRUE(manager.tasks().empty());

    // The prepared bytes do not save a structured body that fails.
    auto alsoFailed = upload(multipart, std::string("bytes"));
    ASSERT_TRUE(alsoFailed.result.error());
    EXPECT_TRUE(backend.requests().empty());
}

TEST_F(MultipartUploadTest, NeitherBytesNorPartsSendsNoBody) {
    // Only builds the request, so its fields can be read without an exchange. The content type
    // names the boundary even when there is no body.
    auto request =
        NetworkRequestManager::makeMultipartRequest("media/upload", RequestMethod::POST, Dictionary::object(),
                                                    RequestEncoding::form(), std::nullopt, std::nullopt, "B");
    ASSERT_TRUE(request.isSuccess());
    EXPECT_FALSE(request.value()->body);
    EXPECT_FALSE(request.value()->bodyStream);
    EXPECT_EQ(request.value()->url, backend.baseURL() + "media/upload");
    EXPECT_EQ(request.value()->header("Content-Type"), "multipart/form-data; boundary=B");
    EXPECT_EQ(request.value()->header("User-Agent"), std::nullopt);
    EXPECT_EQ(request.value()->timeout, std::chrono::seconds(60));
}

} // namespace
} // namespace ov
