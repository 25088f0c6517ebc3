#pragma once

#include "backend/RequestEncoding.h"
#include "foundation/OVError.h"
#include "platform/Expected.h"
#include "platform/http/HttpRequest.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace ov {

// Success with a value, or failure with an OVError.
template <typename T> using Result = platform::Expected<T, OVError>;

// A success that carries no value.
using platform::NoValue;

// One back-end answer: the outcome, the raw body, the answer's JSON object and the HTTP part.
template <typename T> struct Response {
    Result<T> result;
    std::optional<std::string> data;
    Dictionary additionalInfo = Dictionary::object();
    std::optional<platform::HttpResponse> httpResponse;

    // The same answer with another outcome (request managers map the dictionary to a record).
    template <typename U> Response<U> withResult(Result<U> other) const {
        return Response<U>{std::move(other), data, additionalInfo, httpResponse};
    }

    // The same answer with a success made into a U by `make` (from the value, answering a
    // Result<U>); a failure is passed on as it came.
    template <typename U, typename Make> Response<U> mapSuccess(Make make) const {
        if (const auto* error = result.error()) return withResult(Result<U>::failure(*error));
        return withResult<U>(make(*result.value()));
    }
};

// The answer rules: one decision per reply, on the main thread.
namespace AnswerRules {

using Completion = std::function<void(Response<Dictionary>)>;

inline const std::string defaultFailureMessage = "Something went wrong. Please try again later.";
// The code and text of a body declared JSON that does not parse.
inline constexpr std::int64_t jsonParseErrorCode = 3840;
inline const std::string jsonParseErrorMessage = "The data couldn't be read because it isn't in the correct format.";

// Turns a transport outcome into the completion's Response, called exactly once for every
// outcome but a request this client cancelled itself. A failure answer carrying code -999 is a
// general failure (the back end refused; nothing here cancelled), an outcome with neither data
// nor error a bad-server-response failure. A body nested deeper than any real answer is a data
// error; a failure's message is kept as a short plain-text excerpt.
void processResponse(const platform::HttpResult& outcome, const Completion& completion);
bool isFailureResponse(const Dictionary& reply);
Response<Dictionary> makeResponse(const Dictionary& reply, const std::optional<platform::HttpResponse>& httpResponse);
// One diagnostic line (code and description) unless the code is one of the quiet ones.
void logError(const OVError& error);

} // namespace AnswerRules

} // namespace ov
