/*
 * Trades an identity for temporary credentials over HTTP and keeps the last good ones for later
 * calls. A call to `credentials` answers from the cache or, still holding the mutex, runs `fetch`:
 * the identity is awaited first, then posted to the identity service, and `parseAnswer` turns the
 * JSON reply into credentials or an error. `refreshTime` then sets when the cached value stops
 * being used. The JSON helpers treat missing or wrongly typed members as absent.
 */
#include "platform/objectstore/CognitoCredentialsProvider.h"

#include "platform/UntrustedText.h"
#include "platform/objectstore/HttpExchange.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <future>
#include <optional>

namespace ov::platform {

namespace {

// Leaves `transportCode` at 0, so `isRetryable` judges these errors by status and code alone.
ObjectStoreError answerError(int status, const std::string& code, const std::string& message) {
    ObjectStoreError error;
    error.httpStatus = status;
    error.code = code;
    error.message = message;
    return error;
}

// The member of an object, or none (also when `object` is none or not an object).
const nlohmann::json* member(const nlohmann::json* object, const char* key) {
    // Accepting null lets lookups be chained: a reply without "Credentials" makes each key below
    // it absent too. The returned pointer points into the document and is valid only while that
    // lives.
    if (object == nullptr || !object->is_object()) return nullptr;
    const auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

// A text member; a value of another kind reads as absent.
std::optional<std::string> textMember(const nlohmann::json* object, const char* key) {
    const auto* value = member(object, key);
    return value && value->is_string() ? std::optional<std::string>(value->get<std::string>()) : std::nullopt;
}

// "Expiration" is in seconds since 1970. It is kept only between 1970 and half the clock's
// range (the year 2116), so converting it and taking the refresh margin off it stay exact;
// any other value (not a number, negative, 1e300) reads as absent, as if the answer had named
// no expiry (the credentials are then fetched again when the store says they expired).
std::optional<std::chrono::system_clock::time_point> expirationFrom(const nlohmann::json* value) {
    if (value == nullptr || !value->is_number()) return std::nullopt;
    const double seconds = value->get<double>();
    using Clock = std::chrono::system_clock;
    constexpr double latest =
        static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max()).count() / 2);
    // Written as a negated range test so that NaN, which fails every comparison, is rejected too.
    if (!(seconds >= 0.0 && seconds <= latest)) return std::nullopt;
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
}

} // namespace

CognitoCredentialsProvider::CognitoCredentialsProvider(CognitoConfiguration configuration,
                                                       IdentityProviderFactory identityProviderFactory)
    : configuration(std::move(configuration)), identityProviderFactory(std::move(identityProviderFactory)) {}

// Waits for a fetch in progress, then drops its result as well. `refreshAt` may stay stale: it is
// read only while `cached` holds a value, and the next successful fetch sets it anew.
void CognitoCredentialsProvider::invalidate() {
    std::lock_guard lock(mutex);
    cached.reset();
}

CredentialsResult CognitoCredentialsProvider::credentials() {
    std::lock_guard lock(mutex); // one fetch at a time; the others wait for its result
    if (cached && (!refreshAt || std::chrono::system_clock::now() < *refreshAt)) {
        return *cached;
    }
    // Taken before the request, so time spent waiting for the answer counts as part of the
    // credentials' life.
    const TimePoint fetchedAt = std::chrono::system_clock::now();
    auto result = fetch();
    // A failure is returned but not stored, so the next caller, including one waiting on the
    // mutex, tries a fetch of its own.
    if (auto* credentials = result.value()) {
        cached = *credentials;
        refreshAt = refreshTime(fetchedAt, credentials->expiration, configuration);
    }
    return result;
}

std::optional<CognitoCredentialsProvider::TimePoint> CognitoCredentialsProvider::refreshTime(
    TimePoint fetchedAt, std::optional<TimePoint> expiration, const CognitoConfiguration& configuration) {
    if (!expiration || *expiration <= fetchedAt) return std::nullopt;
    const auto life = *expiration - fetchedAt;
    const auto byMargin = *expiration - configuration.refreshMargin;
    const auto byLife = fetchedAt + std::chrono::duration_cast<TimePoint::duration>(
                                        life * std::clamp(configuration.refreshAfterLifeFraction, 0.0, 1.0));
    // With the default configuration, a life of 3600 s gives 3300 s by margin and 2700 s by
    // fraction, so the refresh comes at 3300 s. A life of 90 s gives -210 s and 67.5 s, so it
    // comes at 67.5 s.
    return std::max(byMargin, byLife);
}

CredentialsResult CognitoCredentialsProvider::fetch() {
    // Made on first use and then kept; if the factory returns null, the next fetch asks it again.
    if (!identityProvider) identityProvider = identityProviderFactory ? identityProviderFactory() : nullptr;
    if (!identityProvider) return answerError(0, "NoIdentityProvider", "No identity provider is configured");

    // Shared with the completion, which may run after the wait below has given up and this
    // function has returned. The completion must run at most once, since a second `set_value`
    // throws.
    auto promise = std::make_shared<std::promise<IdentityResult>>();
    auto future = promise->get_future();
    identityProvider->getIdentity([promise](IdentityResult result) { promise->set_value(std::move(result)); });
    if (future.wait_for(configuration.identityTimeout) != std::future_status::ready) {
        ObjectStoreError error;
        // A transport code makes this error retryable.
        error.transportCode = URLError::timedOut;
        error.message = "The identity did not arrive in time";
        return error;
    }
    IdentityResult identity = future.get();
    if (auto* error = identity.error()) return *error;
    const auto& parameters = *identity;

    nlohmann::json body = {{"IdentityId", parameters.identityId}, {"Logins", parameters.logins}};
    HttpExchangeRequest request;
    request.method = "POST";
    request.url = configuration.endpoint.empty()
                      ? "https://cognito-identity." + configuration.region + ".amazonaws.com/"
                      : configuration.endpoint + "/";
    request.headers["content-type"] = "application/x-amz-json-1.1";
    request.headers["x-amz-target"] = "AWSCognitoIdentityService.GetCredentialsForIdentity";
    request.body = body.dump();
    request.timeout = configuration.requestTimeout;
    auto answer = performHttpExchange(request);
    if (auto* error = answer.error()) return *error;
    const auto& response = *answer;
    return parseAnswer(response.status, response.body);
}

CredentialsResult CognitoCredentialsProvider::parseAnswer(int status, const std::string& body) {
    const auto parsed = parseJsonAnswer(body);
    const nlohmann::json& json = parsed.value;
    if (status < 200 || status >= 300) {
        std::string type = textMember(&json, "__type").value_or("");
        // Keeps what follows the last '#': "prefix#NotAuthorizedException" becomes
        // "NotAuthorizedException".
        if (const auto hash = type.rfind('#'); hash != std::string::npos) type = type.substr(hash + 1);
        auto message = textMember(&json, "message");
        if (!message) message = textMember(&json, "Message");
        return answerError(status, type.empty() ? "HTTP" + std::to_string(status) : plainTextExcerpt(type, 100),
                           plainTextExcerpt(message.value_or("")));
    }
    const nlohmann::json* credentials = member(&json, "Credentials");
    const auto accessKey = textMember(credentials, "AccessKeyId");
    const auto secretKey = textMember(credentials, "SecretKey");
    const auto sessionToken = textMember(credentials, "SessionToken");
    // All three are required; a success status without them becomes an error that `isRetryable`
    // does not repeat.
    if (!accessKey || !secretKey || !sessionToken) {
        return answerError(status, "MalformedAnswer", "The identity service's answer holds no credentials");
    }
    AwsCredentials result{*accessKey, *secretKey, *sessionToken, {}};
    result.expiration = expirationFrom(member(credentials, "Expiration"));
    return result;
}

} // namespace ov::platform
