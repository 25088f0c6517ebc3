#pragma once

#include "foundation/OVError.h"
#include "platform/Expected.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>

namespace ov {

// The back end's answer to the federated-token request: the identity id and the identity
// token of the signed-in user, each missing when the answer lacked it or had another type.
struct AWSCredentials {
    std::optional<std::string> id;
    std::optional<std::string> token;

    // "identity_id" and "token" of the answer object, each only when it is a string.
    static AWSCredentials fromJSON(const nlohmann::json& answer);
};

using FederatedTokenResult = platform::Expected<AWSCredentials, OVError>;

// Who asks the back end for the federated token (POST "api/user/get_federated_aws_token/").
// The upload pipeline's back-end client fills it; the answer comes on the main thread.
class FederatedTokenSource {
public:
    virtual ~FederatedTokenSource() = default;
    virtual void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) = 0;
};

} // namespace ov
