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

// The one error value of the application: a message for the user, a kind and a code, and the
// cause as the library underneath gave it (libcurl's reason, ...), for the log only.
struct OVError {
    std::string localizedDescription;
    ErrorType type = ErrorType::general;
    std::int64_t code = 0;
    std::string detail{};

    OVError() = default;
    OVError(std::string description, ErrorType kind, std::int64_t errorCode)
        : localizedDescription(std::move(description)), type(kind), code(errorCode) {}

    // Conversion from a platform error (any domain): keeps the message, the code and the cause;
    // the kind follows the URL-loading code table.
    static OVError fromPlatformError(std::string description, std::int64_t errorCode, std::string detail = {});
    static ErrorType typeForCode(std::int64_t code);

    // The errors the request managers make themselves, code 0: an answer without the value
    // expected ("ov.mobile.error.dataError", dataParsing) and a refusal without its own
    // message ("ov.mobile.error.somethingWentWrong", general).
    static OVError dataError();
    static OVError somethingWentWrong();

    // The same error whatever the wording of its cause.
    bool operator==(const OVError& other) const {
        return localizedDescription == other.localizedDescription && type == other.type && code == other.code;
    }
};

// URL-loading error codes, used by the HTTP layer when it maps transport failures.
namespace URLError = platform::URLError;

} // namespace ov
