#pragma once

#include "backend/MediaLibraryRecords.h"
#include "backend/NetworkRequestManager.h"
#include "backend/User.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The single-sign-on answer: the address of the organisation's sign-in page and a status flag.
struct SSOUser {
    std::optional<std::string> page_to_reload;
    std::optional<bool> status;

    // Missing keys (or null) leave a field empty; a value of another JSON type fails.
    static std::optional<SSOUser> decode(const Dictionary& value);
};

// The account's requests: sign-in with e-mail and password, single sign-on by company domain,
// the user information and the user metadata. When the back end rejects the token of the last
// two ("code" 401, 403 or 422 in its answer), the API key is exchanged for a new token (one
// exchange in flight for the whole application, see `TokenExchange`) and the request is sent
// once more with it. Main thread, like every request manager.
//
// The password, the token and the API key travel in the form body of the POST requests, never
// in an address; nothing here writes them to the log.
class OnBoardingRequestManager : public NetworkRequestManager {
public:
    using UserCompletion = std::function<void(Response<User>)>;
    using SSOCompletion = std::function<void(Response<SSOUser>)>;
    using UserInfoCompletion = std::function<void(Response<NoValue>)>;
    using MetaDataCompletion = std::function<void(Response<MetaData>)>;

    // POST "api/sign_in.json" with "email" and "password"; the answer decoded as a `User`.
    void signIn(const std::string& email, const std::string& password, UserCompletion completion);
    // POST "users/sign_in_with_sso" with "domain"; the answer decoded as an `SSOUser`.
    void signInWithSSO(const std::string& domain, SSOCompletion completion);
    // GET "video/delivery/user_info" with the default parameters; the answer is not used.
    void fetchUserInfo();
    // GET "video/delivery/user_info" with `query`. A re-send after a token exchange carries the
    // default parameters (with the new token).
    void fetchUserInfo(const Dictionary& query, UserInfoCompletion completion);
    // POST "api/v1/me/ios/get_user_metadata" with the default parameters. With a user signed in,
    // the completion receives the metadata first, then the user's record takes it; with nobody
    // signed in the answer is dropped.
    void fetchUserMetadata(MetaDataCompletion completion);

    // "email" and "api_key": the signed-in user's when non-empty, else the keychain's, else "".
    static Dictionary tokenRefreshParameters();
    // True for a failure whose answer holds a JSON integer "code" of 401, 403 or 422.
    static bool isTokenRejection(const Response<Dictionary>& response);

    static Response<User> handleSignInResponse(const Response<Dictionary>& response);
    static Response<SSOUser> handleSSOResponse(const Response<Dictionary>& response);
    static Response<NoValue> handleUserInfoResponse(const Response<Dictionary>& response);

    // The virtual backgrounds of recorded videos. `assetID` is the video's asset, `videoID` the
    // background (a library item's id). Apply and revert POST a JSON body {"assetId", "videoid"}
    // with "email" and "auth_token" in the query (the signed-in user's when non-empty, else the
    // keychain's, else ""); the search POSTs "cat_id" and "search_token" and carries neither.
    // None of them exchanges a rejected token: a failure reaches the completion as it came.
    using VirtualBackgroundCompletion = std::function<void(Response<VBGsetupModel>)>;
    using VirtualBackgroundSearchCompletion = std::function<void(Response<VBGSearch>)>;
    void applyVirtualBackground(std::int64_t assetID, std::int64_t videoID, VirtualBackgroundCompletion completion);
    void revertVirtualBackground(std::int64_t assetID, std::int64_t videoID, VirtualBackgroundCompletion completion);
    void searchVirtualBackgrounds(std::int64_t categoryID, const std::string& searchText,
                                  VirtualBackgroundSearchCompletion completion);

    // The answer decoded strictly (a value of the wrong kind fails it with the decoding error);
    // a failure is passed on unchanged.
    static Response<VBGsetupModel> handleVirtualBackgroundResponse(const Response<Dictionary>& response);
    static Response<VBGSearch> handleVirtualBackgroundSearchResponse(const Response<Dictionary>& response);

private:
    void sendVirtualBackground(const char* path, std::int64_t assetID, std::int64_t videoID,
                               VirtualBackgroundCompletion completion);
};

// The one exchange of the API key for a new token (POST "/api/user/token.json"). Requests whose
// token was rejected wait for it together: one exchange serves every request rejected while it
// is in flight, and a request rejected with a token that has been replaced meanwhile is sent
// again at once. The request and the re-sends go through the exchange's own manager, so they
// complete even after the manager of the first request is gone (completions hold their owners
// weakly). Main thread.
class TokenExchange final {
public:
    enum class Outcome {
        renewed,     // a new token is in place: send the request again
        unavailable, // the exchange did not happen (network, server error, answer without a token):
                     // the caller receives its original failure and stays signed in
        refused,     // the back end refused the key: "kAuthenticationTokenError" was posted once
    };
    using Waiter = std::function<void(Outcome)>;

    static TokenExchange& shared();
    // Tests: cancels the exchange in flight and forgets the waiters.
    static void resetShared();

    // `rejectedToken` is the token the rejected request carried ("" when unknown).
    void exchange(const std::string& rejectedToken, Waiter waiter);
    bool isInFlight() const { return !waiters_.empty(); }
    NetworkRequestManager& manager() { return manager_; }

private:
    TokenExchange() = default;
    void finish(Outcome outcome);

    NetworkRequestManager manager_;
    std::vector<Waiter> waiters_;
    // The token whose exchange the back end refused: a request rejected with it later (one that
    // was under way while the exchange ran) is refused at once, without a second exchange or error.
    std::optional<std::string> refusedToken_;
};

} // namespace ov
