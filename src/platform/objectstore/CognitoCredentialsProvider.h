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
    // Credentials are fetched afresh this long before they expire, but never before this part
    // of their life has passed: credentials living shorter than the margin (90 s ones) are
    // still used for most of their life, and fetched again at most once per life.
    std::chrono::seconds refreshMargin{300};
    double refreshAfterLifeFraction = 0.75;
};

// Temporary object-store credentials from the identity service (GetCredentialsForIdentity,
// JSON 1.1) for the identity that the provider made by `identityProviderFactory` gives.
// Credentials are cached until `refreshTime` (near their expiry), or until `invalidate`.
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

    using TimePoint = std::chrono::system_clock::time_point;
    // When credentials fetched at `fetchedAt` are fetched again: the margin before `expiration`,
    // or once the configured part of their life has passed when that is later. None (kept
    // until `invalidate`, i.e. until the store says they expired) without an expiry, or with
    // one already past by this machine's clock, which then cannot tell their life.
    static std::optional<TimePoint> refreshTime(TimePoint fetchedAt, std::optional<TimePoint> expiration,
                                                const CognitoConfiguration& configuration);

private:
    CredentialsResult fetch();

    CognitoConfiguration configuration;
    IdentityProviderFactory identityProviderFactory;
    std::shared_ptr<IdentityProvider> identityProvider;
    std::mutex mutex;
    std::optional<AwsCredentials> cached;
    std::optional<TimePoint> refreshAt;
};

} // namespace ov::platform
