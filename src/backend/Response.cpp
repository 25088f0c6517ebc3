#include "backend/Response.h"

#include "backend/JSONNumber.h"
#include "platform/Log.h"
#include "platform/UntrustedText.h"

#include <cmath>

namespace ov::AnswerRules {

namespace {

// A boolean, or a number 0 or 1 read as one.
std::optional<bool> flagValue(const nlohmann::json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        double d = value.get<double>();
        if (d == 0.0 || d == 1.0) {
            return d == 1.0;
        }
    }
    return std::nullopt;
}

bool hasFalseFlag(const Dictionary& reply, const char* key) {
    auto it = reply.find(key);
    return it != reply.end() && flagValue(*it) == false;
}

bool hasTrueFlag(const Dictionary& reply, const char* key) {
    auto it = reply.find(key);
    return it != reply.end() && flagValue(*it) == true;
}

bool hasText(const Dictionary& reply, const char* key, const char* text) {
    auto it = reply.find(key);
    return it != reply.end() && it->is_string() && it->get<std::string>() == text;
}

// The first message text of a failure answer, or "" when it has none.
std::string failureMessage(const Dictionary& reply) {
    for (const char* key : {"err_msg", "error_msg", "detailed_message", "message"}) {
        auto it = reply.find(key);
        if (it != reply.end() && it->is_string()) {
            // Shown and logged: a few hundred characters of plain text, never the answer's markup.
            return platform::plainTextExcerpt(it->get_ref<const std::string&>());
        }
    }
    return {};
}

// A server error (5xx) whose JSON object does not itself say it succeeded: a gateway's
// {"message": "Internal server error"} is a failure, never a success without content.
std::optional<OVError> serverFailure(const Dictionary& reply, const std::optional<platform::HttpResponse>& http) {
    if (!http || http->statusCode < 500 || http->statusCode > 599) {
        return std::nullopt;
    }
    if (isFailureResponse(reply) || hasTrueFlag(reply, "status") || hasTrueFlag(reply, "success")) {
        return std::nullopt; // the answer decides for itself
    }
    std::string message = failureMessage(reply);
    if (message.empty()) message = platform::HttpResponse::localizedStringForStatusCode(http->statusCode);
    return OVError::fromPlatformError(message, http->statusCode);
}

} // namespace

bool isFailureResponse(const Dictionary& reply) {
    if (!reply.is_object()) {
        return false;
    }
    return hasFalseFlag(reply, "status") || hasFalseFlag(reply, "success") || hasText(reply, "status", "error") ||
           hasText(reply, "type", "OAuthException");
}

Response<Dictionary> makeResponse(const Dictionary& reply, const std::optional<platform::HttpResponse>& httpResponse) {
    if (!isFailureResponse(reply)) {
        return Response<Dictionary>{Result<Dictionary>::success(reply), std::nullopt, reply, httpResponse};
    }
    std::string message = failureMessage(reply);
    if (message.empty()) message = defaultFailureMessage;
    std::int64_t code = -1;
    if (auto it = reply.find("code"); it != reply.end()) {
        code = jsonInteger(*it).value_or(-1);
    }
    if (code == 401 || code == 403 || code == 422) {
        code = URLError::userAuthenticationRequired;
    }
    OVError error = OVError::fromPlatformError(message, code);
    if (error.type == ErrorType::cancel) {
        // Only this client cancels its own requests; a back end answering "cancelled" has refused
        // the request, and its caller must hear so rather than wait for ever.
        error.type = ErrorType::general;
        platform::log(platform::LogLevel::warning, "back end",
                      "error " + std::to_string(error.code) + ": " + error.localizedDescription);
    } else {
        logError(error);
    }
    return Response<Dictionary>{Result<Dictionary>::failure(error), std::nullopt, reply, httpResponse};
}

void logError(const OVError& error) {
    switch (error.code) {
    case URLError::userAuthenticationRequired:
    case URLError::notConnectedToInternet:
    case URLError::networkConnectionLost:
    case URLError::timedOut:
    case URLError::cancelled:
        return;
    default:
        platform::log(platform::LogLevel::warning, "back end",
                      "error " + std::to_string(error.code) + ": " + error.localizedDescription +
                          (error.detail.empty() ? "" : " (" + error.detail + ")"));
    }
}

void processResponse(const platform::HttpResult& outcome, const Completion& completion) {
    const auto& http = outcome.response;
    if (outcome.error) {
        if (outcome.error->code == URLError::cancelled) {
            return;
        }
        OVError error =
            OVError::fromPlatformError(outcome.error->description, outcome.error->code, outcome.error->detail);
        logError(error);
        completion({Result<Dictionary>::failure(error), outcome.data, Dictionary::object(), http});
        return;
    }
    if (!outcome.data) {
        // Neither an answer nor an error: still an end the caller must hear of.
        OVError error = OVError::fromPlatformError(
            platform::HttpResponse::localizedStringForStatusCode(http ? http->statusCode : 0),
            URLError::badServerResponse);
        logError(error);
        completion({Result<Dictionary>::failure(error), std::nullopt, Dictionary::object(), http});
        return;
    }
    const std::string mime = http ? http->mimeType() : std::string();
    if (!http || mime != "application/json") {
        const long status = http ? http->statusCode : 0;
        const std::string phrase = platform::HttpResponse::localizedStringForStatusCode(status);
        platform::log(platform::LogLevel::warning, "back end",
                      "answer not JSON: " + std::to_string(status) + " " + phrase + " (" +
                          platform::plainTextExcerpt(mime, 80) + ")");
        if (status >= 400) {
            // An error page (a proxy's 502, a server's 500) is a failure, never an empty success.
            completion({Result<Dictionary>::failure(OVError::fromPlatformError(phrase, status)), outcome.data,
                        Dictionary::object(), http});
            return;
        }
        completion({Result<Dictionary>::success(Dictionary::object()), outcome.data, Dictionary::object(), http});
        return;
    }
    auto answer = platform::parseJsonAnswer(*outcome.data);
    if (answer.outcome != platform::JsonAnswer::Outcome::parsed) {
        // Nesting deeper than any real answer is refused as unreadable data.
        OVError error = answer.outcome == platform::JsonAnswer::Outcome::tooDeep
                            ? OVError::dataError()
                            : OVError::fromPlatformError(jsonParseErrorMessage, jsonParseErrorCode);
        logError(error);
        completion({Result<Dictionary>::failure(error), outcome.data, Dictionary::object(), http});
        return;
    }
    Dictionary& parsed = answer.value;
    if (parsed.is_object()) {
        if (auto error = serverFailure(parsed, http)) {
            logError(*error);
            completion({Result<Dictionary>::failure(*error), outcome.data, parsed, http});
            return;
        }
        auto response = makeResponse(parsed, http);
        response.data = outcome.data;
        completion(std::move(response));
        return;
    }
    completion({Result<Dictionary>::success(Dictionary::object()), outcome.data, Dictionary::object(), http});
}

} // namespace ov::AnswerRules
