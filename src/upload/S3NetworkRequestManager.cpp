#include "upload/S3NetworkRequestManager.h"

#include "backend/APIPath.h"
#include "platform/dispatch/MainQueue.h"
#include "upload/CoreDataManager.h"

#include <QDateTime>

#include <cstdio>

namespace ov {

S3NetworkRequestManager::S3NetworkRequestManager(std::chrono::milliseconds pollInterval, StatusPollLimit pollLimit)
    : pollInterval_(pollInterval), pollLimit_(std::move(pollLimit)) {}

S3NetworkRequestManager::~S3NetworkRequestManager() {
    *alive_ = false;
    timer_.reset();
}

void S3NetworkRequestManager::cancelAllRequests() {
    NetworkRequestManager::cancelAllRequests();
    timer_.reset();
}

void S3NetworkRequestManager::fetchProcessingStatus(const std::string& operationID, bool byAssetID,
                                                    StatusCompletion completion) {
    poll({operationID, byAssetID, pollLimit_.deadlineFromNow()}, std::move(completion));
}

void S3NetworkRequestManager::poll(const Poll& poll, StatusCompletion completion) {
    Dictionary query = defaultParameters();
    query[poll.byAssetID ? "asset_id" : "id"] = poll.operationID;
    // A cache breaker: the seconds since 1970 with their fraction.
    char now[32];
    std::snprintf(now, sizeof now, "%.6f", static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    query["_"] = now;
    request(rawValue(APIPath::operationStatus), RequestMethod::GET, query, Dictionary::object(),
            RequestEncoding::form(), false,
            [this, alive = std::weak_ptr<bool>(alive_), poll,
             completion = std::move(completion)](Response<Dictionary> response) {
                // Answers never arrive after the instance is gone; the token says so twice.
                auto living = alive.lock();
                if (!living || !*living) return;
                handleStatusAnswer(response, poll, completion);
            });
}

void S3NetworkRequestManager::handleStatusAnswer(const Response<Dictionary>& response, const Poll& poll,
                                                 const StatusCompletion& completion) {
    if (!response.result.isSuccess()) {
        // A failed request ends the polling.
        completion(response.withResult(Result<AWSVideoProcessingStatus>::failure(*response.result.error())));
        return;
    }
    auto status = AWSVideoProcessingStatus::fromAnswer(*response.result.value());
    const bool again = isInProgress(status.status);
    completion(response.withResult(Result<AWSVideoProcessingStatus>::success(std::move(status))));
    if (again) scheduleNextPoll(poll, completion);
}

void S3NetworkRequestManager::scheduleNextPoll(const Poll& poll, StatusCompletion completion) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, poll, completion]() {
        // The timer belongs to this instance, so the instance still exists when it fires; the
        // timer is released after the slot has returned.
        timer_.release()->deleteLater();
        if (pollLimit_.hasPassed(poll.deadline)) {
            completion({Result<AWSVideoProcessingStatus>::failure(StatusPollLimit::timeoutError()), std::nullopt,
                        Dictionary::object(), std::nullopt});
            return;
        }
        this->poll(poll, completion);
    });
    timer_->start(static_cast<int>(pollInterval_.count()));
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
    if (contactID) body["contact_id"] = *contactID;
    request(rawValue(APIPath::importVideo), RequestMethod::POST, Dictionary::object(), body, RequestEncoding::form(),
            false, [this, completion = std::move(completion)](Response<Dictionary> response) {
                // Answers never arrive after the instance is gone (the base class drops them).
                const auto* answer = response.result.value();
                if (!answer) {
                    completion(response.withResult(Result<platform::S3Video>::failure(*response.result.error())));
                    return;
                }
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
                if (!response.result.isSuccess()) {
                    completion(response.withResult(Result<std::string>::failure(*response.result.error())));
                    return;
                }
                // The answer is a bare JSON string such as "ok".
                nlohmann::json parsed = response.data ? nlohmann::json::parse(*response.data, nullptr, false)
                                                      : nlohmann::json(nlohmann::json::value_t::discarded);
                if (!parsed.is_string()) {
                    completion(response.withResult(Result<std::string>::failure(OVError::somethingWentWrong())));
                    return;
                }
                completion(response.withResult(Result<std::string>::success(parsed.get<std::string>())));
            });
}

void S3NetworkRequestManager::getFederatedAWSToken(std::function<void(FederatedTokenResult)> completion) {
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
