/*
 * Checks that completion answers of different stores are understood, first by parsing sample files
 * and then by replaying them during a real multipart upload. A sample's file name prefix decides
 * what is expected of it, so a new shape is covered by adding a file. Parsing needs only the
 * samples; the upload test also needs the local store.
 */
#include "LocalObjectStore.h"

#include "platform/objectstore/S3Client.h"
#include "platform/objectstore/XmlAnswer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>

using namespace ov::platform;
using ov::test::LocalObjectStore;

namespace {

// Answer shapes of S3-compatible stores, as they send them: "complete-*" say the object was
// made, "failed-*" say it was not, "initiate-*" start an upload. Placeholders in braces stand
// for the values of one upload.
const std::filesystem::path answersDir = ov::test::sourceDir() / "tests/platform/objectstore/answers";

std::string fileText(const std::filesystem::path& file) { return ov::test::fileContents(file); }

std::vector<std::filesystem::path> answers(const std::string& prefix) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(answersDir)) {
        if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
    }
    // Directory iteration has no specified order; sorting keeps runs and their traces comparable.
    std::ranges::sort(found);
    return found;
}

// Works on its own copy and replaces each placeholder wherever it occurs. The search restarts at
// the beginning, so a value containing its own placeholder would loop forever. The etag is
// XML-escaped, and parsing turns its &quot; back into the plain quotes expected below.
std::string filled(std::string text) {
    for (const auto& [name, value] :
         {std::pair{"{host}", "store.example:9000"}, std::pair{"{bucket}", "b"}, std::pair{"{key}", "k/1.mp4"},
          std::pair{"{uploadId}", "2~u"}, std::pair{"{etag}", "&quot;3858f62230ac3c915f300c664312c11f-2&quot;"}}) {
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, std::string_view(name).size(), value);
        }
    }
    return text;
}

} // namespace

// The root element's name differs between stores; what the answer holds decides.
TEST(CompletionAnswer, IsReadByItsContentNotItsRootName) {
    const auto completed = answers("complete-");
    const auto failed = answers("failed-");
    // Without a minimum count, a missing set of samples would leave the loops empty and the test
    // passing.
    ASSERT_GE(completed.size(), 3u);
    ASSERT_GE(failed.size(), 3u);
    for (const auto& file : completed) {
        SCOPED_TRACE(file.filename().string());
        const auto answer = XmlAnswer::parse(filled(fileText(file)));
        EXPECT_TRUE(answer.isCompletedUpload());
        EXPECT_EQ(answer.value("ETag"), "\"3858f62230ac3c915f300c664312c11f-2\"");
    }
    for (const auto& file : failed) {
        SCOPED_TRACE(file.filename().string());
        EXPECT_FALSE(XmlAnswer::parse(filled(fileText(file))).isCompletedUpload());
    }
}

// A store answering in the other shapes takes an upload like any other: one completion, no
// part sent again, nothing aborted, the object whole.
TEST(CompletionAnswer, AnotherStoresShapesCompleteTheUploadOnce) {
    if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
    const auto dir = ov::test::makeTempDir("ov-s3-shapes");
    const auto file = LocalObjectStore::writeRandomFile(dir, 6 * 1024 * 1024);
    const std::string initiate = fileText(answersDir / "initiate-response.xml");
    for (const auto& shape : answers("complete-")) {
        SCOPED_TRACE(shape.filename().string());
        // A fresh bucket for each shape keeps the injected answers and the counted operations of
        // one round out of the next.
        const std::string bucket = LocalObjectStore::makeBucket();
        // Both answers are injected before the upload starts, with their placeholders still in the
        // text.
        LocalObjectStore::inject(bucket, {{"op", "CreateMultipartUpload"}, {"action", "answer"}, {"body", initiate}});
        LocalObjectStore::inject(bucket,
                                 {{"op", "CompleteMultipartUpload"}, {"action", "answer"}, {"body", fileText(shape)}});
        auto client = LocalObjectStore::makeClient();
        std::promise<ObjectStoreResult<UploadResult>> done;
        client->multipartUpload({bucket, "multifile_recordings/7/1.mp4", file}, {},
                                [&done](ObjectStoreResult<UploadResult> result) { done.set_value(std::move(result)); });
        // Blocks until the callback has run, which keeps `done`, captured by reference, alive for
        // it.
        const auto result = done.get_future().get();
        ASSERT_TRUE(result.isSuccess()) << result.error()->description();
        const auto log = LocalObjectStore::log(bucket);
        // The 6 MiB file goes up as two parts; a higher count would mean a part was sent again.
        EXPECT_EQ(LocalObjectStore::count(log, "UploadPart"), 2);
        EXPECT_EQ(LocalObjectStore::count(log, "CompleteMultipartUpload"), 1);
        EXPECT_EQ(LocalObjectStore::count(log, "AbortMultipartUpload"), 0);
        const auto object = client->getObject(bucket, "multifile_recordings/7/1.mp4");
        ASSERT_TRUE(object.isSuccess());
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary data.
        EXPECT_TRUE(*object == fileText(file));
    }
    std::filesystem::remove_all(dir);
}
