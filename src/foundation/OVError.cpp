#include "foundation/OVError.h"

#include "Tessakit/Localized.h"

#include <array>

namespace ov {

ErrorType OVError::typeForCode(std::int64_t code) {
    // Indexed by (code + 1017) / 2 for the odd codes -1017 ... -999.
    static constexpr std::array<ErrorType, 10> table = {
        ErrorType::dataParsing,      // -1017 cannot parse response
        ErrorType::general,          // -1015 cannot decode raw data
        ErrorType::invalidAuthToken, // -1013 user authentication required
        ErrorType::general,          // -1011 bad server response
        ErrorType::noNetwork,        // -1009 not connected to the internet
        ErrorType::general,          // -1007 too many redirects
        ErrorType::noNetwork,        // -1005 network connection lost
        ErrorType::serverNotFound,   // -1003 cannot find host
        ErrorType::timeOut,          // -1001 timed out
        ErrorType::cancel,           // -999 cancelled
    };
    std::int64_t shifted = code + 1017;
    if (shifted < 0 || shifted > 18 || shifted % 2 != 0) {
        return ErrorType::general;
    }
    return table[static_cast<std::size_t>(shifted / 2)];
}

OVError OVError::fromPlatformError(std::string description, std::int64_t errorCode, std::string detail) {
    OVError error(std::move(description), typeForCode(errorCode), errorCode);
    error.detail = std::move(detail);
    return error;
}

OVError OVError::dataError() {
    return OVError(Tessakit::localized("ov.mobile.error.dataError"), ErrorType::dataParsing, 0);
}

OVError OVError::somethingWentWrong() {
    return OVError(Tessakit::localized("ov.mobile.error.somethingWentWrong"), ErrorType::general, 0);
}

} // namespace ov
