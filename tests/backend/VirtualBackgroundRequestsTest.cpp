/*
 * Sends the virtual background calls of an OnBoardingRequestManager to a local back end and checks
 * the recorded requests along with the decoded answers. Apply and revert carry the credentials in
 * the query and the IDs in a JSON body, while the search puts its values in the query and sends no
 * body. Each `wait` finishes before the next call starts, so the request log can be read by index
 * in call order. The other tests cover missing credentials and answers that must fail.
 */
#include "BackendTestSupport.h"
#include "backend/OnBoardingRequestManager.h"
#include "support/LocalBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using nlohmann::json;
using test::LocalBackend;
using Fields = std::map<std::string, std::string>;

const std::string email = "bg@x.io";
const std::string token = "tok-bg";

class VirtualBackgroundRequestsTest : public test::SignedInBackendTest {
protected:
    VirtualBackgroundRequestsTest() : SignedInBackendTest(email, token) {}

    OnBoardingRequestManager manager;
};

// Apply, revert and search as the back end received them, and their answers decoded.
TEST_F(VirtualBackgroundRequestsTest, RequestsOnTheWireAndTheirAnswers) {
    // The video is added first so that apply and revert refer to an asset the back end knows; its
    // ID is read from the answer and not assumed.
    const auto video = backend.addLibraryVideo({{"email", email}, {"title", "Desk talk"}});
    const std::int64_t assetID = video.at("id").get<std::int64_t>();

    auto applied = wait<VBGsetupModel>([&](auto done) { manager.applyVirtualBackground(assetID, 506, done); });
    ASSERT_TRUE(applied.result.isSuccess());
    EXPECT_EQ(applied.result.value()->success, true);
    EXPECT_EQ(applied.result.value()->virtual_videoid, 506);
    // The operation ID is derived from the asset, so asset 12 would give "op-12".
    EXPECT_EQ(applied.result.value()->operationId, "op-" + std::to_string(assetID));
    auto reverted = wait<VBGsetupModel>([&](auto done) { manager.revertVirtualBackground(assetID, 506, done); });
    ASSERT_TRUE(reverted.result.isSuccess());
    EXPECT_EQ(reverted.result.value()->msg, "Removing the virtual background.");
    auto found = wait<VBGSearch>([&](auto done) { manager.searchVirtualBackgrounds(3, "lake & sky", done); });
    ASSERT_TRUE(found.result.isSuccess());
    // A search without matches is still a success: the category is named and the list is present
    // but empty.
    EXPECT_EQ(found.result.value()->category_name, "Nature");
    ASSERT_TRUE(found.result.value()->libraries);
    EXPECT_TRUE(found.result.value()->libraries->empty()) << "no title holds the whole search text";

    const auto log = backend.requests();
    ASSERT_EQ(log.size(), 3u);
    // Whole maps are compared, so an extra query field fails the test just as a missing one does.
    const Fields credentials = {{"email", email}, {"auth_token", token}};
    // The first argument travels as `assetId` and the second as `videoid`. The same body is
    // expected for apply and revert, which differ only in their path.
    const json body = {{"assetId", assetID}, {"videoid", 506}};
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/video/virtualbg/apply");
    EXPECT_EQ(log[0].queryFields(), credentials);
    EXPECT_EQ(json::parse(log[0].body), body);
    EXPECT_EQ(log[1].path, "/video/virtualbg/revert");
    EXPECT_EQ(log[1].queryFields(), credentials);
    EXPECT_EQ(json::parse(log[1].body), body);
    EXPECT_EQ(log[2].method, "POST");
    EXPECT_EQ(log[2].path, "/video/0/1/search_videos");
    // The & in the search text must be encoded on the way, or it would split the query into
    // further fields. `queryFields` gives the decoded text back.
    EXPECT_EQ(log[2].queryFields(), (Fields{{"cat_id", "3"}, {"search_token", "lake & sky"}}))
        << "the search carries neither e-mail nor token";
    EXPECT_EQ(log[2].body, "");
    EXPECT_TRUE(manager.tasks().empty());
}

// With nobody signed in and no keychain items the request still goes out, with empty credentials.
TEST_F(VirtualBackgroundRequestsTest, WithoutAnyCredentialsTheyAreSentEmpty) {
    // The order matters: sign out, let outstanding keychain writes finish, then switch to an
    // unused keychain service. A write still under way at the switch could otherwise leave
    // credentials to be found.
    UserManager::shared().setCurrentUser(std::nullopt);
    UserManager::shared().waitForPendingWrites(); // the signed-in user's keychain writes are done
    test::useUniqueKeychainService();
    auto refused = wait<VBGsetupModel>([&](auto done) { manager.applyVirtualBackground(1, 2, done); });
    EXPECT_FALSE(refused.result.isSuccess());
    const auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u);
    // Both fields have to be present with empty values; leaving them out would not satisfy this
    // comparison.
    EXPECT_EQ(log[0].queryFields(), (Fields{{"email", ""}, {"auth_token", ""}}));
}

// A value of the wrong kind fails the answer with the decoding error; a refused answer comes as it
// was, with no token exchange.
TEST_F(VirtualBackgroundRequestsTest, BadAndRefusedAnswersAreFailures) {
    backend.answerJSON("POST", "/video/virtualbg/apply", {{"success", "yes"}, {"virtual_videoid", 7}});
    // Only `success` is of the wrong kind, text instead of a boolean. The valid `virtual_videoid`
    // does not save the answer, which fails as a whole.
    auto wrongKind = wait<VBGsetupModel>([&](auto done) { manager.applyVirtualBackground(1, 2, done); });
    ASSERT_TRUE(wrongKind.result.error());
    EXPECT_NE(wrongKind.result.error()->localizedDescription.find("correct format"), std::string::npos);
    EXPECT_EQ(wrongKind.additionalInfo.value("success", std::string()), "yes") << "the answer travels with the failure";

    // Empties the log so that the count below covers the search alone. A token exchange after the
    // 401 would show up as a second request.
    backend.clearRequests();
    backend.answerJSON("POST", "/video/0/1/search_videos", {{"status", false}, {"code", 401}, {"message", "Expired"}},
                       401);
    auto rejected = wait<VBGSearch>([&](auto done) { manager.searchVirtualBackgrounds(1, "x", done); });
    ASSERT_TRUE(rejected.result.error());
    const auto log = backend.requests();
    ASSERT_EQ(log.size(), 1u) << "no token exchange follows";
    EXPECT_EQ(log[0].path, "/video/0/1/search_videos");
}

} // namespace
} // namespace ov
