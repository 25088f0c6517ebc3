#include "upload/CognitoIdentityProvider.h"

#include "platform/dispatch/MainQueue.h"

namespace ov {

CognitoIdentityProvider::CognitoIdentityProvider(std::shared_ptr<FederatedTokenSource> networkRequestManager)
    : networkRequestManager(std::move(networkRequestManager)) {}

CognitoIdentityProvider::~CognitoIdentityProvider() {
    if (networkRequestManager && !platform::MainQueue::isMainThread()) {
        // Destroyed elsewhere (the client's shutdown thread), it could go while the main thread
        // is handling its answer.
        platform::MainQueue::async([manager = std::move(networkRequestManager)]() mutable { manager.reset(); });
    }
}

platform::IdentityResult CognitoIdentityProvider::identityFor(const FederatedTokenResult& answer) {
    if (const auto* error = answer.error()) {
        platform::ObjectStoreError failure;
        failure.message = error->localizedDescription;
        failure.underlying = *error;
        return failure;
    }
    const auto& credentials = *answer;
    if (!credentials.id || !credentials.token) {
        platform::ObjectStoreError failure;
        failure.message = invalidCredentialsText;
        return failure;
    }
    return platform::IdentityParameters{*credentials.id, {{platform::cognitoLoginProvider, *credentials.token}}};
}

void CognitoIdentityProvider::getIdentity(std::function<void(platform::IdentityResult)> completion) {
    // The credentials provider waits on its own thread for this completion, so calling it from
    // the thread the answer arrives on (the main thread) hands the result back to it.
    networkRequestManager->getFederatedAWSToken(
        [completion = std::move(completion)](FederatedTokenResult answer) { completion(identityFor(answer)); });
}

} // namespace ov
