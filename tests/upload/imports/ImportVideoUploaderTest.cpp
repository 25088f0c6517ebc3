// Importing a video file: registration, the transfer (one put or a multipart upload, streamed
// from disk), the conversion and its processing status, against the local back end and the
// tests' object store.
#include "backend/UserManager.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "platform/store/CoreDataDefault.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"
#include "upload/CoreDataManager.h"
#include "upload/ImportVideoUploader.h"
#include "upload/S3NetworkRequestManager.h"

#include <gtest/gtest.h>

#include <fstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string bytesOf(const fs::path& file) { return fileContents(file); }

// What one import reported, in order.
struct Trace {
    std::vector<std::string> events;
    // Kept from the registration, since a later `uploadFile` needs it to send the same import
    // again.
    std::optional<platform::S3Video> row;
    // Holds the error of a refused registration as well as that of a failed put; `events` tells
    // the two apart.
    std::optional<OVError> putError;
    std::optional<Result<bool>> completion;
    std::vector<AWSVideoConvertionStatus> statuses;
    double lastFraction = 0;

    // The callbacks capture `this`, so the trace must stay where it is for as long as the uploader
    // may report. Calling this twice gives two sets that write into the same trace.
    ImportVideoUploader::Callbacks callbacks() {
        ImportVideoUploader::Callbacks c;
        c.registered = [this](Result<platform::S3Video> result) {
            events.push_back(result.isSuccess() ? "registered" : "refused");
            if (result.value()) row = *result.value();
            if (result.error()) putError = *result.error();
        };
        c.uploadStarted = [this] { events.push_back("started"); };
        // Progress and statuses stay out of `events`, because their number can vary between runs
        // and the tests compare `events` exactly.
        c.progress = [this](double fraction) { lastFraction = fraction; };
        c.putFailed = [this](const OVError& error) {
            events.push_back("put failed");
            putError = error;
        };
        c.status = [this](const AWSVideoProcessingStatus& status) { statuses.push_back(status.status); };
        c.completion = [this](Result<bool> result) {
            events.push_back(result.isSuccess() ? "completed" : "failed");
            completion = std::move(result);
        };
        return c;
    }
};

class ImportVideoUploaderTest : public ::testing::Test {
protected:
    // The local back end names the bucket of imports from the environment when it starts.
    static void SetUpTestSuite() {
        // Without an object store the suite setup does nothing, and `SetUp` then skips each test.
        if (!LocalObjectStore::available()) return;
        importBucket() = LocalObjectStore::makeBucket();
        // Has to happen before `SetUp` starts the first back end, which reads the variable as it
        // starts.
        setenv("OV_LOCAL_S3_BUCKET", importBucket().c_str(), 1);
    }
    static std::string& importBucket() {
        // One name for the whole suite. Since the tests share this bucket, its log has to be
        // searched by key.
        static std::string name;
        return name;
    }

    void SetUp() override {
        if (!LocalObjectStore::available()) GTEST_SKIP() << "no object store";
        backend = std::make_unique<LocalBackend>();
        ASSERT_TRUE(backend->isRunning());
        backend->useAsBackend();
        // The shared manager is made anew once the local back end is in use, and then gets the
        // user under whom the imports are sent.
        UserManager::resetShared();
        User user;
        user.email = "import@x.io";
        user.authToken = "import-token";
        UserManager::shared().setCurrentUser(user);
    }

    std::shared_ptr<ImportVideoUploader> makeUploader() {
        ImportVideoUploader::Environment environment;
        // The uploader gets a plain pointer to the fixture's manager and does not own it.
        environment.coreDataManager = &coreData;
        environment.makeAWSClient = [] { return LocalObjectStore::makeClient(); };
        environment.makeBackend = [] { return std::make_shared<S3NetworkRequestManager>(20ms); };
        return ImportVideoUploader::make(std::move(environment));
    }

    int requestsTo(const std::string& pathPart) {
        int count = 0;
        // Matches any part of the path and adds one for each hit, so "/convert" counts wherever it
        // stands in the path.
        for (const auto& r : backend->requests()) count += r.path.find(pathPart) != std::string::npos;
        return count;
    }

    std::unique_ptr<LocalBackend> backend;
    fs::path dir = makeTempDir("ov-import");
    // Declared before `coreData`, which is built on it: members are made in this order and
    // destroyed in reverse, so the store outlives its manager.
    platform::CoreDataDefault store{makeTempDir("ov-import-store")};
    CoreDataManager coreData{store, 3600};
};

TEST_F(ImportVideoUploaderTest, SmallAndLargeFilesArriveWholeAndTheFileIsLeftAsItWas) {
    struct Case {
        const char* name;
        std::size_t size;
        // The text counts in millions of bytes: 11 * 1024 * 1024 + 3 is 11,534,339 bytes, thus
        // "11.5 MB", where units of 1024 * 1024 would give 11.0.
        const char* sizeText;  // as the registration tells it
        const char* operation; // how the object store received it
    };
    // With parts of 5 MiB the second file needs three: two full ones and a last one of 1 MiB and 3
    // bytes, so an uneven end is covered too.
    for (const auto& c :
         {Case{"below the part size: one put", 700 * 1024, "0.7 MB", "PutObject"},
          Case{"above it: parts of 5 MiB", 11 * 1024 * 1024 + 3, "11.5 MB", "CompleteMultipartUpload"}}) {
        SCOPED_TRACE(c.name);
        const fs::path file = LocalObjectStore::writeRandomFile(dir, c.size);
        // Content and time are taken before the import, to compare with the file afterwards.
        const std::string original = bytesOf(file);
        const auto modified = fs::last_write_time(file);
        auto uploader = makeUploader();
        Trace trace;
        uploader->importVideo({file, "From my disk", false, true}, trace.callbacks());
        ASSERT_TRUE(waitUntil([&] { return trace.completion.has_value(); }, 60s))
            << ::testing::PrintToString(trace.events);
        // The exact list also shows that no step is reported twice.
        EXPECT_EQ(trace.events, (std::vector<std::string>{"registered", "started", "completed"}));
        EXPECT_EQ(trace.statuses.back(), AWSVideoConvertionStatus::success);
        // Two or more statuses mean that at least one answer came before the final success and was
        // passed on as well.
        EXPECT_GE(trace.statuses.size(), 2u) << "each status answer is reported";
        EXPECT_DOUBLE_EQ(trace.lastFraction, 1.0);
        ASSERT_TRUE(trace.row && trace.row->deliveryToken && trace.row->bucketID);

        // The registration told the back end the file's name and size.
        for (const auto& r : backend->requests()) {
            // Other requests of the import, such as the conversion, are in the same list and are
            // passed over.
            if (r.path != "/video/import") continue;
            EXPECT_EQ(r.bodyFields().at("file_name"), file.filename().string());
            EXPECT_EQ(r.bodyFields().at("size"), c.sizeText);
            EXPECT_EQ(r.bodyFields().at("is_from_video_template_card"), "true");
        }
        // Without this the second round would also find the first file's registration and compare
        // it with the wrong name and size.
        backend->clearRequests();

        platform::S3Client client(
            LocalObjectStore::configuration(),
            std::make_shared<platform::StaticCredentialsProvider>(LocalObjectStore::testCredentials()));
        // The registered row holds the place of the object: `bucketID` is the bucket and
        // `deliveryToken` the key.
        const auto object = client.getObject(*trace.row->bucketID, *trace.row->deliveryToken);
        ASSERT_TRUE(object.isSuccess());
        // Comparing inside `EXPECT_TRUE` keeps a mismatch from printing megabytes of random bytes.
        EXPECT_TRUE(*object == original) << "the stored object is the file, byte for byte";
        int operations = 0;
        for (const auto& entry : LocalObjectStore::log(importBucket())) {
            // The key picks out this round's object. A multipart upload is completed once however
            // many parts it had, so one entry is expected for both sizes.
            if (entry["key"] == *trace.row->deliveryToken && entry["op"] == c.operation) ++operations;
        }
        EXPECT_EQ(operations, 1);

        EXPECT_TRUE(bytesOf(file) == original);
        EXPECT_EQ(fs::last_write_time(file), modified) << "the user's file is only read";
        EXPECT_TRUE(store.s3Videos().empty()) << "the import's row goes once the conversion is asked for";
    }
}

TEST_F(ImportVideoUploaderTest, AFailedTransferIsReportedAndTheSameImportCanBeSentAgain) {
    const fs::path file = LocalObjectStore::writeRandomFile(dir, 300 * 1024);
    const std::string original = bytesOf(file);
    // Refused for good (not retried by the client): the first put fails.
    LocalObjectStore::inject(importBucket(),
                             {{"op", "PutObject"}, {"times", 1}, {"status", 403}, {"code", "AccessDenied"}});
    auto uploader = makeUploader();
    Trace trace;
    uploader->importVideo({file, "", false, false}, trace.callbacks());
    // Waits for the error and not for `completion`: a failed put is reported through `putFailed`,
    // and `completion` stays empty.
    ASSERT_TRUE(waitUntil([&] { return trace.putError.has_value(); }, 30s)) << ::testing::PrintToString(trace.events);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"registered", "started", "put failed"}));
    EXPECT_EQ(requestsTo("/convert"), 0) << "nothing is converted";
    EXPECT_TRUE(fs::exists(file) && bytesOf(file) == original);
    ASSERT_EQ(store.s3Videos().size(), 1u) << "the row stays for another try";

    // Starts from the row of the first registration, so the file is not registered again. The
    // single injected refusal is used up, and this put goes through.
    uploader->uploadFile(*trace.row, trace.callbacks());
    ASSERT_TRUE(waitUntil([&] { return trace.completion.has_value(); }, 30s));
    EXPECT_TRUE(trace.completion->isSuccess());
    // Counts over both tries: the conversion is asked for once, after the put that succeeded.
    EXPECT_EQ(requestsTo("/convert"), 1);
}

TEST_F(ImportVideoUploaderTest, WhatEndsAnImportEarly) {
    const fs::path file = LocalObjectStore::writeRandomFile(dir, 64 * 1024);

    // A file that cannot be read is not registered.
    {
        Trace trace;
        makeUploader()->importVideo({dir / "missing.mp4", "", false, false}, trace.callbacks());
        // Checked without waiting, so the refusal has to be reported before `importVideo` returns;
        // the uploader is a temporary and is gone by now.
        EXPECT_EQ(trace.events, std::vector<std::string>{"refused"});
        EXPECT_EQ(trace.putError->type, ErrorType::dataParsing);
        EXPECT_EQ(requestsTo("/video/import"), 0);
    }
    // A registration without a key: the data error at once, no put.
    {
        // The answer has its ids and the bucket but no key. It is given for one request, so the
        // imports further down register normally.
        backend->answerJSON(
            "POST", "/video/import",
            {{"status", true}, {"authoring_asset_id", 77}, {"upload_video_id", 771}, {"upload_bucket", importBucket()}},
            200, 1);
        Trace trace;
        auto uploader = makeUploader();
        uploader->importVideo({file, "", false, false}, trace.callbacks());
        ASSERT_TRUE(waitUntil([&] { return trace.putError.has_value(); }));
        // No "started" stands between the two: the missing key is noticed before any transfer
        // begins.
        EXPECT_EQ(trace.events, (std::vector<std::string>{"registered", "put failed"}));
        EXPECT_EQ(trace.putError->type, ErrorType::dataParsing);
    }
    // A conversion that fails ends the import with a failure, after its status.
    {
        // Replaces the processing status only; registration, put and conversion request go their
        // usual way first.
        backend->answerJSON("GET", "/operation_status/status_of",
                            {{"status", 54}, {"data", {{"text", "Unsupported codec"}}}});
        Trace trace;
        auto uploader = makeUploader();
        uploader->importVideo({file, "", false, false}, trace.callbacks());
        ASSERT_TRUE(waitUntil([&] { return trace.completion.has_value(); }, 30s));
        // A single entry shows that the uploader stops asking after the first failed status.
        EXPECT_EQ(trace.statuses, std::vector<AWSVideoConvertionStatus>{AWSVideoConvertionStatus::failed});
        EXPECT_FALSE(trace.completion->isSuccess());
    }
    // Released on its way: nothing more is reported.
    {
        // The answer is held back so that the uploader can be released while its registration is
        // still under way.
        backend->delay("POST", "/video/import", 300, {{"status", true}}, 1);
        Trace trace;
        auto uploader = makeUploader();
        uploader->importVideo({file, "", false, false}, trace.callbacks());
        // Drops the test's only reference. A request still running must not keep the uploader
        // reporting into `trace`.
        uploader.reset();
        // Runs the event loop past the delayed answer, so that a late callback would have its
        // chance to show up in `events`.
        spinEventLoop(600ms);
        EXPECT_TRUE(trace.events.empty());
    }
}

} // namespace
} // namespace ov::test
