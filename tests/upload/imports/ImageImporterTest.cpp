// A picture imported for a template card: the registration's answer names where its bytes go,
// and one put takes them there, against the tests' object store.
#include "platform/objectstore/LocalObjectStore.h"
#include "support/TestSupport.h"
#include "upload/ImageImporter.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// Either place can be left out with `std::nullopt`, which is how the failing cases below make a
// record that does not say where the bytes go.
Video target(std::optional<std::string> bucket, std::optional<std::string> key, std::int64_t id) {
    Video video;
    video.id = id;
    video.bucket = std::move(bucket);
    video.key = std::move(key);
    return video;
}

// What one import reported.
struct Outcome {
    // Ids in the order the importer told them; a record without an id would show up as 0.
    std::vector<std::int64_t> targets;
    // Empty until the importer has reported its end, which is what `run` waits for.
    std::optional<Result<bool>> completion;
};

class ImageImporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in `SetUp` keeps the test's body from running, so the bodies can use the bucket
        // without asking again.
        if (!LocalObjectStore::available()) GTEST_SKIP() << "no object store";
        bucket = LocalObjectStore::makeBucket();
    }
    std::shared_ptr<ImageImporter> make() {
        return ImageImporter::make({[] { return LocalObjectStore::makeClient(); }});
    }
    void run(ImageImporter& importer, const Result<std::vector<Video>>& answer, const std::string& bytes,
             Outcome& outcome) {
        // Both callbacks write into the caller's `outcome` by reference, so it has to outlive the
        // import. The wait ends with the completion or after 30 s.
        importer.importImage(
            answer, bytes, [&outcome](const Video& video) { outcome.targets.push_back(video.id.value_or(0)); },
            [&outcome](Result<bool> result) { outcome.completion = std::move(result); });
        ASSERT_TRUE(waitUntil([&] { return outcome.completion.has_value(); }, 30s));
    }
    std::string stored(const std::string& key) {
        auto object = LocalObjectStore::makeClient()->getObject(bucket, key);
        return object.value() ? *object.value() : std::string("<none>");
    }

    std::string bucket;
    // The length is given so that exactly the eight signature bytes come before the text.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "picture bytes";
};

TEST_F(ImageImporterTest, TheBytesGoWhereTheFirstRecordSaysAndOnlyThere) {
    auto importer = make();
    Outcome outcome;
    // Two complete records are given, so a put for the second would be possible and would be seen.
    // The first key has spaces and a dot and must arrive unchanged.
    run(*importer,
        Result<std::vector<Video>>::success(
            {target(bucket, "imports/7/Imported Image 1.5", 7), target(bucket, "imports/8/other", 8)}),
        png, outcome);
    ASSERT_TRUE(outcome.completion->isSuccess()) << outcome.completion->error()->localizedDescription;
    EXPECT_EQ(outcome.targets, std::vector<std::int64_t>{7});
    EXPECT_EQ(stored("imports/7/Imported Image 1.5"), png);
    EXPECT_EQ(stored("imports/8/other"), "<none>") << "the second record is not used";
}

TEST_F(ImageImporterTest, AnswersWithoutATargetAndFailedPutsEndInTheirError) {
    const OVError refused("Import refused", ErrorType::general, 422);
    struct Case {
        const char* name;
        Result<std::vector<Video>> answer;
        std::function<void()> arrange;
        std::optional<OVError> error; // none: the data error
        // Whether the importer is expected to name a target before it fails.
        bool targeted;
    };
    const std::vector<Case> cases = {
        {"the registration failed", Result<std::vector<Video>>::failure(refused), nullptr, refused, false},
        {"no record", Result<std::vector<Video>>::success({}), nullptr, OVError::dataError(), false},
        {"a record without a key", Result<std::vector<Video>>::success({target(bucket, std::nullopt, 9)}), nullptr,
         OVError::dataError(), false},
        {"a record without a bucket", Result<std::vector<Video>>::success({target(std::nullopt, "k", 9)}), nullptr,
         OVError::dataError(), false},
        {"the put is refused", Result<std::vector<Video>>::success({target(bucket, "imports/9/p", 9)}),
         [this] {
             // Set up only when this case's turn comes. Ten refusals leave room for a client that
             // tries again: its repeated puts are refused too.
             LocalObjectStore::inject(bucket, {{"op", "PutObject"}, {"times", 10}, {"status", 403}});
         },
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange) c.arrange();
        auto importer = make();
        Outcome outcome;
        // A fatal failure inside `run` leaves only `run`; this check also ends the test, before
        // the empty `completion` is read below.
        ASSERT_NO_FATAL_FAILURE(run(*importer, c.answer, png, outcome));
        ASSERT_FALSE(outcome.completion->isSuccess());
        // The refused put has no expected error in the table, so for it only the failure and the
        // target are checked.
        if (c.error) {
            EXPECT_EQ(*outcome.completion->error(), *c.error);
        }
        // The target is told before the put has succeeded: the refused put still reports one,
        // while the cases that fail earlier report none.
        EXPECT_EQ(outcome.targets.size(), c.targeted ? 1u : 0u);
    }
}

TEST(ImageImporterTypes, PicturesAreSentWithTheirOwnContentType) {
    // The type comes from the leading bytes alone: a bare signature is enough here, and the text
    // after the other signatures changes nothing. Unknown or empty bytes get the general type.
    EXPECT_EQ(ImageImporter::contentType(std::string("\x89PNG\r\n\x1a\n", 8)), "image/png");
    EXPECT_EQ(ImageImporter::contentType("\xFF\xD8\xFF\xE0 jfif"), "image/jpeg");
    EXPECT_EQ(ImageImporter::contentType("GIF89a"), "image/gif");
    EXPECT_EQ(ImageImporter::contentType("BM...."), "image/bmp");
    EXPECT_EQ(ImageImporter::contentType("plain"), "application/octet-stream");
    EXPECT_EQ(ImageImporter::contentType(""), "application/octet-stream");
}

} // namespace
} // namespace ov::test
