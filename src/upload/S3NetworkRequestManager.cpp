/*
 * Turns import, conversion and token calls into back-end requests and converts the answers into
 * what the caller expects: a stored video row, a plain string or AWS credentials. These calls
 * start from the default parameters, hand them to the inherited request() and settle the
 * completion in the response handler. Status polling goes to a separate poller built around this
 * object, so cancelling has to reach both. Only the token call moves itself to the main thread;
 * the others rely on being called there.
 */
#include "upload/S3NetworkRequestManager.h"

#include "backend/APIPath.h"
#include "platform/UntrustedText.h"
#include "platform/dispatch/MainQueue.h"
#include "upload/CoreDataManager.h"

namespace ov {

// poller_ is handed this object while it is still under construction. That works because the
// NetworkRequestManager base is built before the members; a member declared after poller_ would
// not exist yet at this point.
S3NetworkRequestManager::S3NetworkRequestManager(std::chrono::milliseconds pollInterval, StatusPollLimit pollLimit)
    : poller_(*this, Dictionary::object(), AWSVideoProcessingStatus::ThumbnailFallback::none, pollInterval,
              std::move(pollLimit)) {}

S3NetworkRequestManager::~S3NetworkRequestManager() = default;

void S3NetworkRequestManager::cancelAllRequests() {
    NetworkRequestManager::cancelAllRequests();
    // A poll waiting for its next turn is held by poller_, not among the base class's requests, so
    // it needs its own cancel.
    poller_.cancel();
}

void S3NetworkRequestManager::fetchProcessingStatus(const std::string& operationID, bool byAssetID,
                                                    StatusCompletion completion) {
    poller_.start(operationID, byAssetID, std::move(completion));
}

void S3NetworkRequestManager::importVideo(const std::string& fileName, const std::string& size,
                                          const std::string& description, bool recordFromMobile, bool fromTemplateCard,
                                          const std::optional<std::string>& contactID, ImportCompletion completion) {
    Dictionary body = defaultParameters();
    body["file_name"] = fileName;
    body["size"] = size;
    body["description"] = description;
    body["record_from_mobile"] = recordFromMobile;
    body["is_from_video_template_card"] = fromTemplateCard;
    body["initiator"] = "ios_app";
    // Without a contact the key is left out altogether rather than sent empty.
    if (contactID) body["contact_id"] = *contactID;
    request(rawValue(APIPath::importVideo), RequestMethod::POST, Dictionary::object(), body, RequestEncoding::form(),
            false, [this, completion = std::move(completion)](Response<Dictionary> response) {
                // Answers never arrive after the instance is gone (the base class drops them).
                const auto* answer = response.result.value();
                // error() is dereferenced only where value() is null, so one of the two must be
                // present in each result.
                if (!answer) {
                    completion(response.withResult(Result<platform::S3Video>::failure(*response.result.error())));
                    return;
                }
                // The store is picked when the answer arrives, not when the request is sent, so a
                // setCoreDataManager() call made in between takes effect.
                auto& store = coreDataManager_ ? *coreDataManager_ : CoreDataManager::shared();
                auto row = store.createImportedS3Video(*answer);
                if (!row) {
                    completion(response.withResult(Result<platform::S3Video>::failure(OVError::dataError())));
                    return;
                }
                completion(response.withResult(Result<platform::S3Video>::success(std::move(*row))));
            });
}

void S3NetworkRequestManager::convertVideo(const platform::S3Video& video, bool compressionRequired, bool saveAsNew,
                                           ConvertCompletion completion) {
    Dictionary query = defaultParameters();
    query["video_id"] = video.webcamID;
    query["compression_required"] = compressionRequired;
    query["save_as_new"] = saveAsNew;
    request(formatPath(APIPath::convertVideo, static_cast<std::int64_t>(video.assetID)), RequestMethod::POST, query,
            Dictionary::object(), RequestEncoding::form(), false,
            [completion = std::move(completion)](Response<Dictionary> response) {
                // A dictionary result cannot carry a bare string, so it only decides between
                // success and failure here; the text itself is parsed again from the raw data
                // below.
                if (!response.result.isSuccess()) {
                    completion(response.withResult(Result<std::string>::failure(*response.result.error())));
                    return;
                }
                // The answer is a bare JSON string such as "ok".
                const nlohmann::json parsed = response.data ? platform::parseJsonAnswer(*response.data).value
                                                            : nlohmann::json(nlohmann::json::value_t::discarded);
                // Missing data gives a discarded value, which is no string and so shares this
                // branch with answers of the wrong type: "ok" in quotes passes, {"a": 1} does not.
                if (!parsed.is_string()) {
                    completion(response.withResult(Result<std::string>::failure(OVError::somethingWentWrong())));
                    return;
                }
                completion(response.withResult(Result<std::string>::success(parsed.get<std::string>())));
            });
}

void S3NetworkRequestManager::getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) {
    // shared_from_this() needs an instance owned by a shared_ptr. The reference keeps it alive
    // until a queued start has run; the response handler holds only the completion. The lambda is
    // mutable so that the completion can be moved on, which makes it good for a single run.
    auto start = [self = shared_from_this(), completion = std::move(completion)]() mutable {
        Dictionary query = defaultParameters();
        query["region"] = "us-east-1";
        self->request(rawValue(APIPath::federatedAWSToken), RequestMethod::POST, query, Dictionary::object(),
                      RequestEncoding::form(), false,
                      [completion = std::move(completion)](Response<Dictionary> response) {
                          if (const auto* error = response.result.error()) {
                              completion(*error);
                              return;
                          }
                          // Passed on just as fromJSON() reports it. Nothing is cached here, so
                          // each call costs a request.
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
