/*
 * Pins down, character for character, what goes out in a request: query strings and bodies made
 * from JSON parameters, and the paths of the catalogue. The parameterised suite feeds each example
 * through fromRawValue and queryString; the tests after it cover the flag word itself, how a query
 * joins an address, and how a body is written. The path tests compare enumerators with their texts
 * and then fill in placeholders. The tests compare exact text, so a change of key order, escaping
 * or spacing shows up as a failure.
 */
#include "backend/APIPath.h"
#include "backend/RequestEncoding.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

// One example for queryString. The encoding is held as the raw flag word, so that a case can
// switch on a single flag; the expected text fixes the order of the pairs and the upper-case hex
// of the escapes too.
struct QueryCase {
    const char* name;
    nlohmann::json parameters;
    std::uint32_t encoding;
    std::string expected;
};

// GoogleTest finds this through the namespace of its argument, so it has to stay beside QueryCase.
// It makes a failure show the case's name instead of a dump of the struct.
void PrintTo(const QueryCase& c, std::ostream* os) { *os << c.name; }

class QueryStringTest : public ::testing::TestWithParam<QueryCase> {};

TEST_P(QueryStringTest, EncodesCharacterForCharacter) {
    const auto& c = GetParam();
    EXPECT_EQ(RequestEncoding::queryString(c.parameters, RequestEncoding::fromRawValue(c.encoding)), c.expected);
}

// No flag set: true is written as 1 and false as 0, as NumericBool shows.
constexpr std::uint32_t plain = 0;
constexpr std::uint32_t form = RequestEncoding::formValue;
// Bit 8 alone, which turns the array key from ids%5B%5D into plain ids. The masking test below
// reads the same bit as arraysWithoutBrackets.
constexpr std::uint32_t noBrackets = 0x100;

// The order in which a case lists its keys does not matter, because nlohmann::json objects keep
// their keys sorted: email before device still yields device first. Nested keys are built up
// before escaping, so f, then on, then an array gives f[on][] and goes out as f%5Bon%5D%5B%5D,
// once per element. Escaping works on UTF-8 bytes (é becomes %C3%A9), while slash and question
// mark stay. Empty containers add no pair and no stray ampersand. The names become test names, so
// they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Examples, QueryStringTest,
    ::testing::Values(
        QueryCase{"SortedKeysAndEscapes", {{"email", "a b:c"}, {"device", "ios"}}, form, "device=ios&email=a%20b%3Ac"},
        QueryCase{"AtSign", {{"email", "me@x.io"}}, form, "email=me%40x.io"},
        QueryCase{"DefaultParameterOrder",
                  {{"email", "e"}, {"device", "ios"}, {"authentication_token", "t"}},
                  form,
                  "authentication_token=t&device=ios&email=e"},
        QueryCase{"ArrayWithBrackets", {{"ids", {1, 2}}}, form, "ids%5B%5D=1&ids%5B%5D=2"},
        QueryCase{"ArrayWithoutBrackets", {{"ids", {1, 2}}}, noBrackets, "ids=1&ids=2"},
        QueryCase{"LiteralBool", {{"flag", true}}, form, "flag=true"},
        QueryCase{"NumericBool", {{"flag", true}, {"off", false}}, plain, "flag=1&off=0"},
        QueryCase{"NestedDictionary", {{"filter", {{"type", "video"}}}}, form, "filter%5Btype%5D=video"},
        QueryCase{"KeptSlashAndQuestionMark", {{"path", "a/b?c"}}, form, "path=a/b?c"},
        QueryCase{"EmptyArrayVanishes", {{"ids", nlohmann::json::array()}}, form, ""},
        QueryCase{"EmptyDictionaryVanishes", {{"f", nlohmann::json::object()}, {"a", 1}}, form, "a=1"},
        QueryCase{"FractionalNumber", {{"_", 12.5}}, form, "_=12.5"},
        QueryCase{"TimeStampSeconds", {{"_", 1734567890.25}}, form, "_=1734567890.25"},
        QueryCase{"IntegerNumber", {{"n", 42}, {"neg", -7}}, form, "n=42&neg=-7"},
        QueryCase{"UTF8AndReserved", {{"t", "é&=+#[]"}}, form, "t=%C3%A9%26%3D%2B%23%5B%5D"},
        QueryCase{"ArrayInDictionaryKeepsFlags",
                  {{"f", {{"on", {true, false}}}}},
                  form,
                  "f%5Bon%5D%5B%5D=true&f%5Bon%5D%5B%5D=false"},
        QueryCase{"KeptCharacters", {{"k", "AZaz09-._~"}}, form, "k=AZaz09-._~"}),
    [](const auto& info) { return std::string(info.param.name); });

// The input is 0xFFFEFF. Keeping the lowest bit of each of the three bytes (0x010101) leaves
// 0x010001, so the middle flag is off although the other seven bits of its byte are set.
TEST(RequestEncodingTest, MasksTheWordToTheLowestBitOfEachFlagByte) {
    auto encoding = RequestEncoding::fromRawValue(0xFEFEFE | 0x010001);
    EXPECT_TRUE(encoding.jsonBody);
    EXPECT_FALSE(encoding.arraysWithoutBrackets);
    EXPECT_TRUE(encoding.literalBools);
    // The word is rebuilt from the flags, so the extra bits of the input do not come back.
    EXPECT_EQ(encoding.rawValue(), 0x10001u);
}

// encodeQuery changes the request's address in place and joins with an ampersand when a query is
// already there.
TEST(RequestEncodingTest, QueryIsAppendedAfterAnExistingQuery) {
    platform::HttpRequest request;
    request.url = "http://h/p?a=1";
    RequestEncoding::encodeQuery(request, {{"b", "2"}}, RequestEncoding::form());
    EXPECT_EQ(request.url, "http://h/p?a=1&b=2");

    // With no parameters the address stays as it was, without a trailing question mark.
    platform::HttpRequest untouched;
    untouched.url = "http://h/p";
    RequestEncoding::encodeQuery(untouched, nlohmann::json::object(), RequestEncoding::form());
    EXPECT_EQ(untouched.url, "http://h/p");

    // A query whose only key holds an empty array still sets an (empty) query.
    platform::HttpRequest empty;
    empty.url = "http://h/p";
    // What counts is whether the parameters hold a key, not whether the encoded text is empty:
    // this object has one key, so the question mark is added with nothing after it.
    RequestEncoding::encodeQuery(empty, {{"ids", nlohmann::json::array()}}, RequestEncoding::form());
    EXPECT_EQ(empty.url, "http://h/p?");
}

TEST(RequestEncodingTest, BodiesCarryTheFormContentTypeAlsoForJSON) {
    platform::HttpRequest formRequest;
    RequestEncoding::encodeBody(formRequest, {{"b", true}, {"a", "x y"}}, RequestEncoding::form());
    // A form body follows the rules of a query string: sorted keys, %20 for a space, and literal
    // booleans under this encoding.
    EXPECT_EQ(formRequest.body, "a=x%20y&b=true");
    EXPECT_EQ(formRequest.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");

    platform::HttpRequest jsonRequest;
    RequestEncoding::encodeBody(jsonRequest, {{"title", "x/y"}}, RequestEncoding::json());
    // The layout is part of the expectation: two spaces of indentation, a space on both sides of
    // the colon, and a slash without a backslash before it.
    EXPECT_EQ(jsonRequest.body, "{\n  \"title\" : \"x/y\"\n}");
    EXPECT_EQ(jsonRequest.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
}

TEST(RequestEncodingTest, JSONTextIsPrettyPrintedAndRoundTrips) {
    // The value of k is a\/b"c, which JSON writes as "a\\/b\"c". Turning every \/ of the finished
    // text into / would eat half of the escaped backslash and read back as a/b"c; the round trip
    // below catches that.
    nlohmann::json body = {{"assetId", 7}, {"flags", {true, false}}, {"nested", {{"k", "a\\/b\"c"}}}, {"f", 2.5}};
    std::string text = RequestEncoding::jsonString(body);
    EXPECT_NE(text.find("\"assetId\" : 7"), std::string::npos) << text;
    // Array elements stand on lines of their own, one level deeper than the key, and the closing
    // bracket returns to the key's level.
    EXPECT_NE(text.find("\n    true,\n    false\n  ]"), std::string::npos) << text;
    EXPECT_EQ(nlohmann::json::parse(text), body) << "a backslash before a slash must survive";
    // Text that is not UTF-8 cannot be written: the body is empty.
    EXPECT_EQ(RequestEncoding::jsonString({{"bad", std::string("\xff\xfe")}}), "");
}

// Every path of the catalogue, character for character, in catalogue order.
TEST(APIPathTest, EveryPathOfTheCatalogue) {
    // The guest path ends in the value of OV_GUEST_TOKEN, so the variable has to be set before
    // rawValue is called in the loop.
    const std::string guest = "AbCdEfGhIjKlMnOpQrSt-_";
    test::ScopedEnv token("OV_GUEST_TOKEN", guest);
    // A row's position must equal the value of its enumerator, so a new path goes in at the same
    // place as in the enumeration. Placeholders stay unfilled here, and leading or trailing
    // slashes belong to the text: two paths begin with one and federatedAWSToken ends with one.
    const std::vector<std::pair<APIPath, std::string>> catalogue = {
        {APIPath::video, "video"},
        {APIPath::compressVideo, "video/%d/compress"},
        {APIPath::renderDelivery, "video_delivery/render_immediately"},
        {APIPath::signUp, "api/sign_up"},
        {APIPath::signIn, "api/sign_in"},
        {APIPath::chromeSignUp, "api/chrome_signup"},
        {APIPath::signInWithSSO, "users/sign_in_with_sso"},
        {APIPath::appleAuth, "apple/auth"},
        {APIPath::allVideos, "video/get_all_videos"},
        {APIPath::allVideosPage, "video/all_videos/%d"},
        {APIPath::signOut, "users/sign_out"},
        {APIPath::federatedAWSToken, "api/user/get_federated_aws_token/"},
        {APIPath::convertVideo, "video/%d/convert"},
        {APIPath::operationStatus, "operation_status/status_of"},
        {APIPath::userInfo, "video/delivery/user_info"},
        {APIPath::destroyVideo, "video/destroy"},
        {APIPath::userMetadata, "api/v1/me/ios/get_user_metadata"},
        {APIPath::notifications, "notifications/show"},
        {APIPath::notificationsBatchCount, "notifications/batch_count"},
        {APIPath::markNotificationsRead, "notifications/mark_read"},
        {APIPath::updateTokenInfo, "notifications/update_token_info"},
        {APIPath::trackActions, "user/track_actions"},
        {APIPath::logIdentity, "api/internal/log/identity"},
        {APIPath::guestFederatedAWSToken, "/api/user_guest/get_federated_aws_token/" + guest},
        {APIPath::videoScripts, "video_scripts"},
        {APIPath::videoScript, "video_scripts/%d"},
        {APIPath::videoTemplates, "video-templates"},
        {APIPath::mergeVideos, "api/recorder/chapters/merge_videos"},
        {APIPath::embedLink, "video/%d/share/embed-link"},
        {APIPath::importMediaForProductReview, "video/import_media_for_product_review"},
        {APIPath::mediaLibrary, "media/library"},
        {APIPath::playVideo, "video/play_video/%@"},
        {APIPath::renderImmediately, "video/render_immediately"},
        {APIPath::videoURL, "video/get_video_url/%d"},
        {APIPath::sendMail, "app/mobile/mail/send"},
        {APIPath::videoTitle, "video/%@/title"},
        {APIPath::maskedImages, "video/virtualbg/get_masked_images"},
        {APIPath::videoPages, "api/video_page/pages"},
        {APIPath::setPageForAsset, "api/video_page/set_page_for_asset"},
        {APIPath::setDefaultPage, "api/video_page/set_default"},
        {APIPath::emailSettings, "user/get_email_settings"},
        {APIPath::defaultPage, "api/video_page/default_page"},
        {APIPath::pageSettings, "api/video_page/settings/%d"},
        {APIPath::videoPreview, "video/preview/%@"},
        {APIPath::searchVideos, "api/video/search_videos"},
        {APIPath::categoryVideos, "category_videos/%d/%d"},
        {APIPath::videoCategory, "video_category"},
        {APIPath::importVideo, "video/import"},
        {APIPath::tokenRefresh, "/api/user/token.json"},
    };
    // A path added to the enumeration but not to this table changes the count and stops the test
    // here.
    ASSERT_EQ(catalogue.size(), static_cast<std::size_t>(apiPathCount));
    for (std::size_t i = 0; i < catalogue.size(); ++i) {
        const auto& [path, text] = catalogue[i];
        // Enumerators count up from 0 without gaps; a swapped pair fails at both of its positions.
        EXPECT_EQ(static_cast<std::size_t>(path), i) << text << ": out of catalogue order";
        EXPECT_EQ(rawValue(path), text) << "case " << i;
    }
}

// One value can be passed as a number or a string, several as a vector of strings, which also fill
// %d.
TEST(APIPathTest, FormattingFillsThePlaceholdersInOrder) {
    EXPECT_EQ(formatPath(APIPath::compressVideo, 42), "video/42/compress");
    // The value goes in as it is: the space is not percent-encoded at this stage.
    EXPECT_EQ(formatPath(APIPath::videoTitle, std::string("ab c")), "video/ab c/title");
    EXPECT_EQ(formatPath(APIPath::categoryVideos, std::vector<std::string>{"3", "9"}), "category_videos/3/9");
}

} // namespace
} // namespace ov
