#pragma once

#include "platform/objectstore/CognitoCredentialsProvider.h"
#include "platform/objectstore/S3Client.h"
#include "upload/AWSCredentials.h"

#include <functional>
#include <memory>
#include <string>

namespace ov {

// What every object-store client of the upload pipeline is built with. The values that are
// not the user's come from the application settings (environment OV_<KEY>, then
// orbel-video.conf): "identity_pool_id", "s3_endpoint" (empty: the bucket's transfer
// acceleration address), "cognito_endpoint" (empty: the region's identity service),
// "speed_test_bucket" and "guest_token". Nothing of them is compiled in.
struct AWSClientSettings {
    std::string identityPoolId;
    std::string region = "us-east-1";
    std::string objectStoreEndpoint;
    std::string identityEndpoint;
    std::string speedTestBucket;
    std::string guestCredentialsToken;
    std::chrono::milliseconds requestTimeout{30000};
    std::chrono::milliseconds retryBaseDelay{1000};
    int maxRetries = 4;

    static AWSClientSettings current();
};

// Builds the back end's request manager for one identity provider.
using FederatedTokenSourceFactory = std::function<std::shared_ptr<FederatedTokenSource>()>;

// The identity credentials of a client: the identity service of the settings, waiting for the
// back end's federated token as long as that request itself may take.
platform::CognitoConfiguration cognitoConfiguration(const AWSClientSettings& settings);

// A client signed with identity credentials: the credentials provider makes a new
// `CognitoIdentityProvider` (with a new request manager from `makeRequestManager`) when it first
// needs an identity, and asks it again whenever the credentials must be fetched afresh.
std::unique_ptr<platform::S3Client> makeAWSClient(const AWSClientSettings& settings,
                                                  FederatedTokenSourceFactory makeRequestManager);

// Shuts a client down without anyone waiting for it (the rebuild of a client and the end of
// its owner): its transfers in flight end as cancelled.
void shutDownAWSClient(std::shared_ptr<platform::S3Client> client);

} // namespace ov
