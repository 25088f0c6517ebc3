#include "upload/S3NetworkRequestManager.h"

#include "platform/dispatch/MainQueue.h"

namespace ov {

void S3NetworkRequestManager::getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) {
    auto start = [self = shared_from_this(), completion = std::move(completion)]() mutable {
        Dictionary query = defaultParameters();
        query["region"] = "us-east-1";
        self->request("api/user/get_federated_aws_token/", RequestMethod::POST, query, Dictionary::object(),
                      RequestEncoding::form(), false,
                      [completion = std::move(completion)](Response<Dictionary> response) {
                          if (const auto* error = response.result.error()) {
                              completion(*error);
                              return;
                          }
                          completion(AWSCredentials::fromJSON(*response.result.value()));
                      });
    };
    if (platform::MainQueue::isMainThread()) {
        start();
    } else {
        platform::MainQueue::async(std::move(start));
    }
}

} // namespace ov
