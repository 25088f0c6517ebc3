/*
 * Turns the application settings into a ready object-store client. current reads the settings,
 * cognitoConfiguration derives the identity part from them, and makeAWSClient joins that with the
 * transfer options. Identity work is deferred: building a client stores the request manager
 * factory without calling it. The speed test bucket and the guest token are carried in the
 * settings and enter neither configuration built here.
 */
#include "upload/AWSClientSettings.h"

#include "backend/NetworkRequestManager.h"
#include "platform/AppSettings.h"
#include "upload/CognitoIdentityProvider.h"

namespace ov {

AWSClientSettings AWSClientSettings::current() {
    using platform::AppSettings;
    // The timeout, retry delay and retry count are not read from the settings and keep the
    // struct's defaults: 30 s, 1 s and 4.
    AWSClientSettings settings;
    settings.identityPoolId = AppSettings::value("identity_pool_id");
    settings.region = AppSettings::value("s3_region", "us-east-1");
    settings.objectStoreEndpoint = AppSettings::value("s3_endpoint");
    settings.identityEndpoint = AppSettings::value("cognito_endpoint");
    settings.speedTestBucket = AppSettings::value("speed_test_bucket");
    settings.guestCredentialsToken = AppSettings::value("guest_token");
    return settings;
}

platform::CognitoConfiguration cognitoConfiguration(const AWSClientSettings& settings) {
    platform::CognitoConfiguration identity;
    identity.identityPoolId = settings.identityPoolId;
    identity.region = settings.region;
    identity.endpoint = settings.identityEndpoint;
    // The back-end request's own limit, and time for the hand-overs to and from the main thread.
    identity.identityTimeout = NetworkRequestManager::timeoutInterval + std::chrono::seconds(5);
    return identity;
}

std::unique_ptr<platform::S3Client> makeAWSClient(const AWSClientSettings& settings,
                                                  FederatedTokenSourceFactory makeRequestManager) {
    // The factory is moved into the provider's callback and runs later, so whatever it captures
    // must stay valid as long as the provider may call it. An empty factory would throw at that
    // call, not here.
    auto credentials = std::make_shared<platform::CognitoCredentialsProvider>(
        cognitoConfiguration(settings),
        [makeRequestManager = std::move(makeRequestManager)]() -> std::shared_ptr<platform::IdentityProvider> {
            return std::make_shared<CognitoIdentityProvider>(makeRequestManager());
        });

    platform::S3ClientConfiguration configuration;
    configuration.region = settings.region;
    configuration.endpoint = settings.objectStoreEndpoint;
    configuration.accelerate = true;
    configuration.requestTimeout = settings.requestTimeout;
    configuration.retryBaseDelay = settings.retryBaseDelay;
    configuration.maxRetries = settings.maxRetries;
    return std::make_unique<platform::S3Client>(configuration, std::move(credentials));
}

// Taking the pointer by value keeps the client alive through the call even if the owner drops its
// own; null is accepted.
void shutDownAWSClient(std::shared_ptr<platform::S3Client> client) {
    // The shutdown itself waits for nothing; the client's threads end with their transfers.
    if (client) client->shutdown();
}

} // namespace ov
