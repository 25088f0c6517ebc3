/*
 * Sends the account requests and turns each raw answer into a typed response through a static
 * handler. User information and metadata take a longer path: `sendWithTokenRecovery` inspects the
 * answer and hands a token rejection to the shared `TokenExchange`, whose outcome decides between
 * one re-send, the original failure and no completion. The waiter list doubles as the in-flight
 * mark: it is non-empty exactly while an exchange runs. A new token is stored before the waiters
 * run, because the re-send reads it back through the default parameters.
 */
#include "backend/OnBoardingRequestManager.h"

#include "backend/APIPath.h"
#include "backend/Keychain.h"
#include "backend/UserManager.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"

namespace ov {

namespace {

// The value when it is a non-empty text, else the keychain's, else "".
std::string userValueOrKeychain(const std::optional<std::string>& userValue,
                                std::optional<std::string> (*keychainValue)()) {
    // An empty text counts as absent, so a user record holding "" still falls back to the
    // keychain.
    if (userValue && !userValue->empty()) return *userValue;
    return keychainValue().value_or(std::string());
}

std::string textAt(const Dictionary& dictionary, const char* key) {
    if (!dictionary.is_object()) return {};
    auto it = dictionary.find(key);
    return it != dictionary.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A failure the back end itself answered (a failure answer or a 4xx), as opposed to one that
// never reached it or that it could not serve (a transport error, a 5xx).
bool refusedByBackend(const Response<Dictionary>& response) {
    // Without an HTTP response the status is 0, below both thresholds, so a transport error with
    // an empty answer is no refusal.
    const long status = response.httpResponse ? response.httpResponse->statusCode : 0;
    // This test comes before the look at the answer: a 503 with a JSON body is still no refusal,
    // while a 200 failure with a body and a 401 without one both are.
    if (status >= 500) return false;
    if (!response.additionalInfo.empty()) return true;
    return status >= 400;
}

// Sends a request that carries the user's token. A rejected token is exchanged once and the
// request sent again with the default parameters; the answer of that re-send goes to the
// completion whatever it is, so one caller never causes more than one exchange.
void sendWithTokenRecovery(NetworkRequestManager& via, const std::string& path, RequestMethod method,
                           const Dictionary& query, const std::vector<std::string>& bodyKeys,
                           NetworkRequestManager::Completion completion, bool isResend) {
    // Taken from the query that is sent, not from the current user, so that the exchange can tell
    // whether the token was replaced while the request was under way.
    const std::string sentToken = textAt(query, "authentication_token");
    via.request(
        path, method, query, Dictionary::object(), RequestEncoding::form(), false,
        [path, method, bodyKeys, sentToken, isResend,
         completion = std::move(completion)](Response<Dictionary> response) {
            // `isResend` ends the recursion: a second rejection goes to the completion like any
            // other answer, so a request is sent at most twice.
            if (isResend || !OnBoardingRequestManager::isTokenRejection(response)) {
                completion(std::move(response));
                return;
            }
            // The exchange may answer much later, so the lambda copies the original response and
            // the completion instead of referring to them.
            TokenExchange::shared().exchange(sentToken, [=](TokenExchange::Outcome outcome) {
                switch (outcome) {
                case TokenExchange::Outcome::renewed:
                    // The first query still holds the rejected token, so the parameters are built
                    // afresh; entries the caller added to that query are not repeated.
                    sendWithTokenRecovery(TokenExchange::shared().manager(), path, method,
                                          NetworkRequestManager::defaultParameters(), bodyKeys, completion, true);
                    break;
                case TokenExchange::Outcome::unavailable:
                    completion(response);
                    break;
                case TokenExchange::Outcome::refused:
                    break; // signing out follows the posted error
                }
            });
        },
        bodyKeys);
}

// For the metadata POST, which carries its token in the form body; the user information GET passes
// an empty list instead.
const std::vector<std::string> tokenBodyKeys = {"authentication_token"};

} // namespace

// Both keys are optional, so {} decodes to a record with two empty fields. {"status": null} does
// the same, but {"status": 1} fails because a number is not taken for a Boolean.
std::optional<SSOUser> SSOUser::decode(const Dictionary& value) {
    if (!value.is_object()) return std::nullopt;
    SSOUser user;
    if (auto it = value.find("page_to_reload"); it != value.end() && !it->is_null()) {
        if (!it->is_string()) return std::nullopt;
        user.page_to_reload = it->get<std::string>();
    }
    if (auto it = value.find("status"); it != value.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        user.status = it->get<bool>();
    }
    return user;
}

void OnBoardingRequestManager::signIn(const std::string& email, const std::string& password,
                                      UserCompletion completion) {
    request(rawValue(APIPath::signIn) + ".json", RequestMethod::POST, {{"email", email}, {"password", password}},
            Dictionary::object(), RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleSignInResponse(response));
            },
            {"email", "password"});
}

void OnBoardingRequestManager::signInWithSSO(const std::string& domain, SSOCompletion completion) {
    request(rawValue(APIPath::signInWithSSO), RequestMethod::POST, {{"domain", domain}}, Dictionary::object(),
            RequestEncoding::form(), false, [completion = std::move(completion)](Response<Dictionary> response) {
                completion(handleSSOResponse(response));
            });
}

// The answer is ignored, yet a rejected token is still exchanged, so this call can renew the token
// as a side effect.
void OnBoardingRequestManager::fetchUserInfo() {
    fetchUserInfo(defaultParameters(), [](Response<NoValue>) {});
}

void OnBoardingRequestManager::fetchUserInfo(const Dictionary& query, UserInfoCompletion completion) {
    // `query` serves the first send only; its "authentication_token" is the token the exchange
    // later compares with the current one.
    sendWithTokenRecovery(
        *this, rawValue(APIPath::userInfo), RequestMethod::GET, query, {},
        [completion = std::move(completion)](Response<Dictionary> response) {
            completion(handleUserInfoResponse(response));
        },
        false);
}

void OnBoardingRequestManager::fetchUserMetadata(MetaDataCompletion completion) {
    sendWithTokenRecovery(
        *this, rawValue(APIPath::userMetadata), RequestMethod::POST, defaultParameters(), tokenBodyKeys,
        [completion = std::move(completion)](Response<Dictionary> response) {
            // Tested before the user, so a failure is reported even with nobody signed in.
            if (response.result.error()) {
                if (completion) completion(response.withResult(Result<MetaData>::failure(*response.result.error())));
                return;
            }
            auto& users = UserManager::shared();
            // The user may have signed out while the request was under way; then there is no
            // record to hold the metadata.
            if (!users.currentUser()) return;
            MetaData metaData = MetaData::fromDictionary(response.additionalInfo);
            // The completion runs before the update, so code in it that looks at the current user
            // still finds the previous metadata.
            if (completion) completion(response.withResult(Result<MetaData>::success(metaData)));
            users.updateCurrentUser([&metaData](User& user) { user.metaData = metaData; });
        },
        false);
}

// The two values are chosen independently: the e-mail can come from the user's record while the
// key comes from the keychain.
Dictionary OnBoardingRequestManager::tokenRefreshParameters() {
    const auto& user = UserManager::shared().currentUser();
    return {
        {"email", userValueOrKeychain(user ? user->email : std::nullopt, &Keychain::email)},
        {"api_key", userValueOrKeychain(user ? user->api_key : std::nullopt, &Keychain::apiKey)},
    };
}

// The "code" in the answer decides, not the HTTP status: a 401 response without that key is no
// rejection, and neither is one whose code is the text "401".
bool OnBoardingRequestManager::isTokenRejection(const Response<Dictionary>& response) {
    if (response.result.isSuccess() || !response.additionalInfo.is_object()) return false;
    auto it = response.additionalInfo.find("code");
    if (it == response.additionalInfo.end() || !it->is_number_integer()) return false;
    const auto code = it->get<std::int64_t>();
    return code == 401 || code == 403 || code == 422;
}

// An answer that arrives but does not decode as a `User` becomes a data error, so the caller
// handles it like any failed sign-in.
Response<User> OnBoardingRequestManager::handleSignInResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<User>([](const Dictionary& answer) {
        auto user = User::decode(answer);
        return user ? Result<User>::success(std::move(*user)) : Result<User>::failure(OVError::dataError());
    });
}

Response<SSOUser> OnBoardingRequestManager::handleSSOResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<SSOUser>([](const Dictionary& answer) {
        auto user = SSOUser::decode(answer);
        return user ? Result<SSOUser>::success(std::move(*user)) : Result<SSOUser>::failure(OVError::dataError());
    });
}

// The content of a successful answer is dropped unread; only success or failure reaches the
// caller.
Response<NoValue> OnBoardingRequestManager::handleUserInfoResponse(const Response<Dictionary>& response) {
    return response.mapSuccess<NoValue>([](const Dictionary&) { return Result<NoValue>::success({}); });
}

// Created on first use and never deleted, so its manager is not torn down with the static objects
// at exit.
TokenExchange& TokenExchange::shared() {
    static TokenExchange* instance = new TokenExchange;
    return *instance;
}

// The waiters are dropped without being called. Emptying the list matters for the next `exchange`,
// which sends a request only when its waiter is the first one.
void TokenExchange::resetShared() {
    auto& exchange = shared();
    exchange.manager_.cancelAllRequests();
    exchange.waiters_.clear();
    exchange.refusedToken_.reset();
}

// Settles the waiter at once where it can, else queues it. For example, A and B are sent with
// token "t1" and A's rejection brings "t2"; when B's rejection arrives, "t1" differs from "t2" and
// B is told `renewed` without a request.
void TokenExchange::exchange(const std::string& rejectedToken, Waiter waiter) {
    const std::string currentToken = textAt(NetworkRequestManager::defaultParameters(), "authentication_token");
    // With either token empty a difference proves no renewal, so such a call goes on to the checks
    // below.
    if (!rejectedToken.empty() && !currentToken.empty() && currentToken != rejectedToken) {
        // Renewed since that request was sent.
        waiter(Outcome::renewed);
        return;
    }
    // The current token is compared, so a refusal stands until that token changes. The optional
    // keeps "nothing refused yet" apart from a refusal recorded for an empty token.
    if (refusedToken_ && *refusedToken_ == currentToken) {
        waiter(Outcome::refused);
        return;
    }
    // Queued before the request goes out, so `finish` finds the waiter whenever the answer comes.
    // Later callers only join the list.
    waiters_.push_back(std::move(waiter));
    if (waiters_.size() > 1) return;

    std::vector<std::string> bodyKeys = {"email", "api_key"};
    manager_.request(
        rawValue(APIPath::tokenRefresh), RequestMethod::POST, OnBoardingRequestManager::tokenRefreshParameters(),
        Dictionary::object(), RequestEncoding::form(), false,
        [this, exchangedToken = currentToken](Response<Dictionary> response) {
            if (const auto* error = response.result.error()) {
                // A transport error or a 5xx says nothing about the key, so no refusal is recorded
                // and the next rejection starts a new exchange.
                if (!refusedByBackend(response)) {
                    platform::log(platform::LogLevel::warning, "back end",
                                  "the token exchange did not happen; the user stays signed in");
                    finish(Outcome::unavailable);
                    return;
                }
                platform::NotificationCenter::defaultCenter().post(NotificationName::authenticationTokenError,
                                                                   std::string(error->localizedDescription));
                // The token captured when the exchange was sent, not whichever is current now.
                refusedToken_ = exchangedToken;
                finish(Outcome::refused);
                return;
            }
            // The answer names the token "auth_token", unlike the "authentication_token" of the
            // request parameters.
            const std::string token = textAt(response.additionalInfo, "auth_token");
            if (token.empty()) {
                platform::log(platform::LogLevel::warning, "back end", "the token exchange answered without a token");
                finish(Outcome::unavailable);
                return;
            }
            auto& users = UserManager::shared();
            // With nobody signed in there is no user record to update, so the token goes straight
            // to the keychain.
            if (users.currentUser()) {
                users.updateCurrentUser([&token](User& user) { user.authToken = token; });
            } else {
                Keychain::setAuthToken(token);
            }
            finish(Outcome::renewed);
        },
        bodyKeys);
}

// The list is moved out first because a waiter may call `exchange` again: that would grow the
// vector during the loop, and a non-empty list would keep the new exchange from being sent. The
// `clear` is needed since a moved-from vector has no guaranteed content.
void TokenExchange::finish(Outcome outcome) {
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& waiter : waiters) waiter(outcome);
}

} // namespace ov
