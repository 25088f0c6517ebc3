#pragma once

#include "platform/objectstore/CognitoCredentialsProvider.h"
#include "upload/AWSCredentials.h"

#include <memory>

namespace ov {

// The identity of the signed-in user for the object-store credentials: asks the back end for
// the identity id and token and hands them over with the identity service's own login name.
// A failed back-end request reaches the transfer as that OVError (in the error's
// `underlying`); an answer without id or token fails with `invalidCredentialsText`.
class CognitoIdentityProvider final : public platform::IdentityProvider {
public:
    static constexpr const char* invalidCredentialsText = "AWS Credentials recieved from the server is not valid";

    explicit CognitoIdentityProvider(std::shared_ptr<FederatedTokenSource> networkRequestManager);
    // The provider goes with its client, on whatever thread ends that; the back-end client is
    // released on the main thread, where its answers are handled.
    ~CognitoIdentityProvider() override;

    void getIdentity(std::function<void(platform::IdentityResult)> completion) override;

    // The identity parameters for one back-end answer.
    static platform::IdentityResult identityFor(const FederatedTokenResult& answer);

    std::shared_ptr<FederatedTokenSource> networkRequestManager;
};

} // namespace ov
