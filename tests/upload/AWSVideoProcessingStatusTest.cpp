/*
 * Tests how JSON answers from the back end are turned into a video's processing status and into
 * upload credentials. The raw status number is first mapped to an enum value, and the answer
 * reader builds on that with a message, a percentage and optional texts. Both readers take loose
 * input without failing: a value of the wrong type or out of range reads as absent or falls back
 * to a default.
 */
#include "Tessakit/Localized.h"
#include "backend/AWSVideoProcessingStatus.h"
#include "upload/AWSCredentials.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace ov;
using Status = AWSVideoConvertionStatus;

TEST(AWSVideoConvertionStatus, RawValuesAreTheBackEndsAndOutOfRangeGivesNone) {
    // The valid range is 50 to 54. 49 and 55 test its two edges, and 77 a number well outside.
    const std::vector<std::pair<std::int64_t, std::optional<Status>>> rows = {
        {50, Status::toBeProcessed}, {51, Status::converting}, {52, Status::processing}, {53, Status::success},
        {54, Status::failed},        {49, std::nullopt},       {55, std::nullopt},       {77, std::nullopt},
    };
    for (const auto& [raw, expected] : rows) EXPECT_EQ(convertionStatusFromRawValue(raw), expected) << raw;
    EXPECT_TRUE(isInProgress(Status::toBeProcessed));
    EXPECT_TRUE(isInProgress(Status::converting));
    EXPECT_FALSE(isInProgress(Status::success));
    EXPECT_FALSE(isInProgress(Status::failed));
}

TEST(AWSVideoProcessingStatus, ReadsTheStatusAnswers) {
    // Empty braces in the last three fields mean that the value must be absent, which is not the
    // same as an empty text.
    struct Row {
        const char* name;
        const char* answer;
        Status status;
        const char* message;
        std::int64_t percentage;
        std::optional<std::string> thumbnail;
        std::optional<std::string> referenceID;
        std::optional<std::string> videoURL;
    };
    // The rows show what each field accepts. Progress 40 counts as a number with status 51, but
    // "40" as text gives 0, and so does 90 with the failed status 54. A thumbnail is taken from a
    // failed answer but not from one with status 50, and the number 5 is no thumbnail.
    // 18446744073709551615 is above the signed 64-bit maximum, while 53.0 and 7.0 are whole and
    // read as 53 and "7". Markup is removed from the text, and the line break with its space
    // becomes one space.
    const std::vector<Row> rows = {
        {"converting with progress",
         R"({"status":51,"data":{"progress":40,"text":"Converting"}})",
         Status::converting,
         "Converting",
         40,
         {},
         {},
         {}},
        {"no status reads as processing",
         R"({"data":{"progress":"40"}})",
         Status::processing,
         "Processing",
         0,
         {},
         {},
         {}},
        {"unknown status reads as processing", R"({"status":77})", Status::processing, "Processing", 0, {}, {}, {}},
        {"status as text reads as processing", R"({"status":"53"})", Status::processing, "Processing", 0, {}, {}, {}},
        {"failed with a thumbnail",
         R"({"status":54,"data":{"progress":90,"data":[{"thumbnailurl":"t.jpg"}]}})",
         Status::failed,
         "Processing",
         0,
         "t.jpg",
         {},
         {}},
        {"success with link and numeric reference",
         R"({"status":53,"reference_id":12345,"data":{"link":"https://v/1","data":[{"thumbnailurl":5}]}})",
         Status::success,
         "Processing",
         0,
         {},
         "12345",
         "https://v/1"},
        {"text reference, thumbnail ignored while in progress",
         R"({"status":50,"reference_id":"r-1","data":{"data":[{"thumbnailurl":"t.jpg"}]}})",
         Status::toBeProcessed,
         "Processing",
         0,
         {},
         "r-1",
         {}},
        {"not an object", R"([1,2])", Status::processing, "Processing", 0, {}, {}, {}},
        // Numbers outside 64 bits read as absent, never as a wrapped value.
        {"numbers out of range",
         R"({"status":1e300,"reference_id":18446744073709551615,"data":{"progress":18446744073709551615}})",
         Status::processing,
         "Processing",
         0,
         {},
         {},
         {}},
        {"whole numbers written with a fraction",
         R"({"status":53.0,"reference_id":7.0})",
         Status::success,
         "Processing",
         0,
         {},
         "7",
         {}},
        {"text shown as plain text",
         R"({"status":52,"data":{"text":"<b>Almost</b>\n done"}})",
         Status::processing,
         "Almost done",
         0,
         {},
         {},
         {}},
    };
    // "Processing" in a row is a marker for the default message. It is replaced by the localized
    // text, so the rows hold whatever the wording is.
    const std::string processing = Tessakit::localized("ov.mobile.video.upload.status.processing");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto status = AWSVideoProcessingStatus::fromAnswer(nlohmann::json::parse(row.answer));
        EXPECT_EQ(status.status, row.status);
        // The conversion to std::string makes this compare the characters; two const char pointers
        // would be compared by address.
        EXPECT_EQ(status.processingMessage, std::string(row.message) == "Processing" ? processing : row.message);
        EXPECT_EQ(status.percentage, row.percentage);
        EXPECT_EQ(status.thumbnail, row.thumbnail);
        EXPECT_EQ(status.referenceID, row.referenceID);
        EXPECT_EQ(status.videoURL, row.videoURL);
    }
}

// The two fields are read independently, so a bad token leaves the identity in place. The number 7
// is not turned into text here, unlike a numeric reference_id in a status answer. JSON null gives
// empty credentials instead of an exception.
TEST(AWSCredentials, TakesOnlyTextIdentityAndToken) {
    const auto full = AWSCredentials::fromJSON(nlohmann::json::parse(R"({"identity_id":"us-east-1:a","token":"t"})"));
    EXPECT_EQ(full.id, "us-east-1:a");
    EXPECT_EQ(full.token, "t");
    const auto numeric = AWSCredentials::fromJSON(nlohmann::json::parse(R"({"identity_id":"us-east-1:a","token":7})"));
    EXPECT_EQ(numeric.id, "us-east-1:a");
    EXPECT_FALSE(numeric.token.has_value());
    EXPECT_FALSE(AWSCredentials::fromJSON(nlohmann::json::parse("null")).id.has_value());
}
