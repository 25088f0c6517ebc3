#pragma once

#include "platform/objectstore/CredentialsProvider.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov::platform {

// The login-provider name of tokens that the identity service issues itself for
// developer-authenticated identities: the one key of the logins map.
inline constexpr const char* cognitoLoginProvider = "cognito-identity.amazonaws.com";

struct IdentityParameters {
    std::string identityId;
    std::map<std::string, std::string> logins;
};

using IdentityResult = Expected<IdentityParameters, ObjectStoreError>;

// Hands out the identity (id and logins) that the credentials are fetched for. `getIdentity`
// is called on a transfer thread; the completion may be called on any thread.
class IdentityProvider {
public:
    virtual ~IdentityProvider() = default;
    virtual void getIdentity(std::function<void(IdentityResult)> completion) = 0;
};

struct CognitoConfiguration {
    std::string identityPoolId;
    std::string region = "us-east-1";
    // Empty: the identity service of the region. Else a base address (tests, ./run.sh).
    std::string endpoint;
    // The identity service's request: no byte moved for this long.
    std::chrono::milliseconds requestTimeout{30000};
    // How long to wait for the identity provider's answer: at least as long as the request it
    // waits for may take, so that a slow answer still counts as that request's own outcome.
    std::chrono::milliseconds identityTimeout{65000};
    // Credentials are fetched afresh this long before they expire.
    std::chrono::seconds refreshMargin{300};
};

// Temporary object-store credentials from the identity service (GetCredentialsForIdentity,
// JSON 1.1) for the identity that the provider made by `identityProviderFactory` gives.
// Credentials are cached until `refreshMargin` before they expire, or until `invalidate`.
// A failure of the identity provider is passed on unchanged; a failure of the identity
// service carries its own error type ("NotAuthorizedException", ...) and message.
class CognitoCredentialsProvider final : public CredentialsProvider {
public:
    using IdentityProviderFactory = std::function<std::shared_ptr<IdentityProvider>()>;

    CognitoCredentialsProvider(CognitoConfiguration configuration, IdentityProviderFactory identityProviderFactory);

    CredentialsResult credentials() override;
    void invalidate() override;

    // Parses the identity service's answer to GetCredentialsForIdentity (tests).
    static CredentialsResult parseAnswer(int status, const std::string& body);

private:
    CredentialsResult fetch();

    CognitoConfiguration configuration;
    IdentityProviderFactory identityProviderFactory;
    std::shared_ptr<IdentityProvider> identityProvider;
    std::mutex mutex;
    std::optional<AwsCredentials> cached;
};

} // namespace ov::platform
