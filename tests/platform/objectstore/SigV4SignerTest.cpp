#include "platform/objectstore/SigV4Signer.h"

#include <gtest/gtest.h>

#include <sstream>

using ov::platform::AwsCredentials;
using ov::platform::SignableRequest;
using ov::platform::SigV4Signer;

namespace {

std::chrono::system_clock::time_point parseAmzDate(const std::string& text) {
    std::tm tm{};
    std::istringstream in(text);
    in >> std::get_time(&tm, "%Y%m%dT%H%M%SZ");
    return std::chrono::system_clock::from_time_t(timegm(&tm));
}

struct PublishedExample {
    const char* name;
    const char* service;
    const char* accessKey;
    const char* secret;
    const char* date;
    SignableRequest request;
    const char* signature;
};

const char* emptyHash = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

} // namespace

// The examples AWS publishes for Signature Version 4: the generic test suite and the object
// store's own walk-through.
TEST(SigV4Signer, MatchesThePublishedExamples) {
    const char* suiteSecret = "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY";
    const char* s3Secret = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY";
    const std::vector<PublishedExample> examples = {
        {"get-vanilla",
         "service",
         "AKIDEXAMPLE",
         suiteSecret,
         "20150830T123600Z",
         {"GET", "/", {}, {{"host", "example.amazonaws.com"}}, emptyHash},
         "5fa00fa31553b73ebf1942676e86291e8372ff2a2260956d9b8aae1d763fbf31"},
        {"get-vanilla-query-order-key-case",
         "service",
         "AKIDEXAMPLE",
         suiteSecret,
         "20150830T123600Z",
         {"GET", "/", {{"Param2", "value2"}, {"Param1", "value1"}}, {{"host", "example.amazonaws.com"}}, emptyHash},
         "b97d918cfa904a5beff61c982a1b6f458b799221646efd99d3219ec94cdf2500"},
        {"post-x-www-form-urlencoded",
         "service",
         "AKIDEXAMPLE",
         suiteSecret,
         "20150830T123600Z",
         {"POST",
          "/",
          {},
          {{"host", "example.amazonaws.com"}, {"content-type", "application/x-www-form-urlencoded"}},
          SigV4Signer::sha256Hex("Param1=value1")},
         "ff11897932ad3f4e8b18135d722051e5ac45fc38421b1da7b9d196a0fe09473a"},
        {"s3 get object with range",
         "s3",
         "AKIAIOSFODNN7EXAMPLE",
         s3Secret,
         "20130524T000000Z",
         {"GET", "/test.txt", {}, {{"host", "examplebucket.s3.amazonaws.com"}, {"range", "bytes=0-9"}}, emptyHash},
         "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
        {"s3 list objects",
         "s3",
         "AKIAIOSFODNN7EXAMPLE",
         s3Secret,
         "20130524T000000Z",
         {"GET", "/", {{"max-keys", "2"}, {"prefix", "J"}}, {{"host", "examplebucket.s3.amazonaws.com"}}, emptyHash},
         "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
    };
    for (const auto& example : examples) {
        SCOPED_TRACE(example.name);
        SignableRequest request = example.request;
        SigV4Signer(std::string("us-east-1"), example.service)
            .sign(request, AwsCredentials{example.accessKey, example.secret, {}, {}}, parseAmzDate(example.date));
        const std::string& authorization = request.headers.at("authorization");
        EXPECT_NE(authorization.find(std::string("Credential=") + example.accessKey + "/" +
                                     std::string(example.date).substr(0, 8) + "/us-east-1/" + example.service +
                                     "/aws4_request"),
                  std::string::npos);
        EXPECT_EQ(authorization.substr(authorization.find("Signature=") + 10), example.signature) << authorization;
        EXPECT_EQ(request.headers.at("x-amz-date"), example.date);
    }
}

TEST(SigV4Signer, ObjectStoreRequestsCarryThePayloadHashAndSessionToken) {
    SignableRequest request{"PUT", "/bucket/key", {}, {{"host", "h"}}, SigV4Signer::sha256Hex("abc")};
    SigV4Signer("us-east-1", "s3").sign(request, AwsCredentials{"AK", "SK", "TOKEN", {}}, {});
    EXPECT_EQ(request.headers.at("x-amz-content-sha256"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(request.headers.at("x-amz-security-token"), "TOKEN");
    EXPECT_NE(request.headers.at("authorization")
                  .find("SignedHeaders=host;x-amz-content-sha256;x-amz-date;x-amz-security-token,"),
              std::string::npos);
}

TEST(SigV4Signer, QueryIsEncodedAndSortedTheCanonicalWay) {
    struct Row {
        std::vector<std::pair<std::string, std::string>> query;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {{}, ""},
        {{{"uploads", ""}}, "uploads="},
        {{{"uploadId", "a/b+c=="}, {"partNumber", "10"}}, "partNumber=10&uploadId=a%2Fb%2Bc%3D%3D"},
        {{{"b", "x y"}, {"a", "~-._"}, {"A", "é"}}, "A=%C3%A9&a=~-._&b=x%20y"},
    };
    for (const auto& row : rows) EXPECT_EQ(SigV4Signer::canonicalQuery(row.query), row.expected);
    EXPECT_EQ(SigV4Signer::uriEncode("multifile_recordings/12/3 (1).mp4", true),
              "multifile_recordings/12/3%20%281%29.mp4");
    EXPECT_EQ(SigV4Signer::uriEncode("a/b", false), "a%2Fb");
}
