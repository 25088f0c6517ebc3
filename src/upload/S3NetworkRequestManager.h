#pragma once

#include "backend/NetworkRequestManager.h"
#include "upload/AWSCredentials.h"

#include <memory>

namespace ov {

// The back-end client of the upload pipeline. Requests may be asked for from any thread (the
// object-store client asks for the federated token on its own threads): they are started on
// the main thread, and completions run there.
class S3NetworkRequestManager : public NetworkRequestManager,
                                public FederatedTokenSource,
                                public std::enable_shared_from_this<S3NetworkRequestManager> {
public:
    // POST "api/user/get_federated_aws_token/" with the default parameters and "region" in the
    // address, no body; a failure is passed on unchanged.
    void getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) override;
};

} // namespace ov
