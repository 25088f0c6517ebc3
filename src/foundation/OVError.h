#pragma once

#include "platform/http/URLErrorCodes.h"

#include <cstdint>
#include <string>

namespace ov {

enum class ErrorType {
    general,
    noData,
    timeOut,
    cancel,
    invalidAuthToken,
    noUserFound,
    dataParsing,
    noNetwork,
    serverNotFound
};

// The one error value of the application: a message for the user, a kind and a code.
struct OVError {
    std::string localizedDescription;
    ErrorType type = ErrorType::general;
    std::int64_t code = 0;

    OVError() = default;
    OVError(std::string description, ErrorType kind, std::int64_t errorCode)
        : localizedDescription(std::move(description)), type(kind), code(errorCode) {}

    // Conversion from a platform error (any domain): keeps the message and the code; the kind
    // follows the URL-loading code table.
    static OVError fromPlatformError(std::string description, std::int64_t errorCode);
    static ErrorType typeForCode(std::int64_t code);

    // The errors the request managers make themselves, code 0: an answer without the value
    // expected ("ov.mobile.error.dataError", dataParsing) and a refusal without its own
    // message ("ov.mobile.error.somethingWentWrong", general).
    static OVError dataError();
    static OVError somethingWentWrong();

    bool operator==(const OVError&) const = default;
};

// URL-loading error codes, used by the HTTP layer when it maps transport failures.
namespace URLError = platform::URLError;

} // namespace ov
