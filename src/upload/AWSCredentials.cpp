/*
 * Picks the identity id and token out of a JSON answer, leaving a field empty, instead of
 * throwing, when the answer is malformed there.
 */
#include "upload/AWSCredentials.h"

#include <nlohmann/json.hpp>

namespace ov {

AWSCredentials AWSCredentials::fromJSON(const nlohmann::json& answer) {
    AWSCredentials credentials;
    if (!answer.is_object()) return credentials;
    if (const auto it = answer.find("identity_id"); it != answer.end() && it->is_string()) credentials.id = *it;
    if (const auto it = answer.find("token"); it != answer.end() && it->is_string()) credentials.token = *it;
    return credentials;
}

} // namespace ov
