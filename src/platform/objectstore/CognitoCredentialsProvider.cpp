#include "platform/objectstore/CognitoCredentialsProvider.h"

#include "platform/objectstore/HttpExchange.h"

#include <nlohmann/json.hpp>

#include <future>

namespace ov::platform {

namespace {

ObjectStoreError answerError(int status, const std::string& code, const std::string& message) {
    ObjectStoreError error;
    error.httpStatus = status;
    error.code = code;
    error.message = message;
    return error;
}

} // namespace

CognitoCredentialsProvider::CognitoCredentialsProvider(CognitoConfiguration configuration,
                                                       IdentityProviderFactory identityProviderFactory)
    : configuration(std::move(configuration)), identityProviderFactory(std::move(identityProviderFactory)) {}

void CognitoCredentialsProvider::invalidate() {
    std::lock_guard lock(mutex);
    cached.reset();
}

CredentialsResult CognitoCredentialsProvider::credentials() {
    std::lock_guard lock(mutex); // one fetch at a time; the others wait for its result
    if (cached &&
        (!cached->expiration || std::chrono::system_clock::now() < *cached->expiration - configuration.refreshMargin)) {
        return *cached;
    }
    auto result = fetch();
    if (auto* credentials = std::get_if<AwsCredentials>(&result)) cached = *credentials;
    return result;
}

CredentialsResult CognitoCredentialsProvider::fetch() {
    if (!identityProvider) identityProvider = identityProviderFactory ? identityProviderFactory() : nullptr;
    if (!identityProvider) return answerError(0, "NoIdentityProvider", "No identity provider is configured");

    auto promise = std::make_shared<std::promise<IdentityResult>>();
    auto future = promise->get_future();
    identityProvider->getIdentity([promise](IdentityResult result) { promise->set_value(std::move(result)); });
    if (future.wait_for(configuration.identityTimeout) != std::future_status::ready) {
        ObjectStoreError error;
        error.transportCode = URLError::timedOut;
        error.message = "The identity did not arrive in time";
        return error;
    }
    IdentityResult identity = future.get();
    if (auto* error = std::get_if<ObjectStoreError>(&identity)) return *error;
    const auto& parameters = std::get<IdentityParameters>(identity);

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
    if (auto* error = std::get_if<ObjectStoreError>(&answer)) return *error;
    const auto& response = std::get<HttpExchangeResponse>(answer);
    return parseAnswer(response.status, response.body);
}

CredentialsResult CognitoCredentialsProvider::parseAnswer(int status, const std::string& body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (status < 200 || status >= 300) {
        std::string type = json.is_object() ? json.value("__type", "") : "";
        if (const auto hash = type.rfind('#'); hash != std::string::npos) type = type.substr(hash + 1);
        std::string message;
        if (json.is_object())
            message = json.contains("message") ? json.value("message", "") : json.value("Message", "");
        return answerError(status, type.empty() ? "HTTP" + std::to_string(status) : type, message);
    }
    const auto credentials = json.is_object() ? json.value("Credentials", nlohmann::json()) : nlohmann::json();
    if (!credentials.is_object() || !credentials.value("AccessKeyId", nlohmann::json()).is_string() ||
        !credentials.value("SecretKey", nlohmann::json()).is_string() ||
        !credentials.value("SessionToken", nlohmann::json()).is_string()) {
        return answerError(status, "MalformedAnswer", "The identity service's answer holds no credentials");
    }
    AwsCredentials result{credentials["AccessKeyId"], credentials["SecretKey"], credentials["SessionToken"], {}};
    if (credentials.contains("Expiration") && credentials["Expiration"].is_number()) {
        result.expiration =
            std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double>(credentials["Expiration"].get<double>())));
    }
    return result;
}

} // namespace ov::platform
