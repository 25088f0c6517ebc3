#include "upload/S3NetworkRequestManager.h"

#include "backend/APIPath.h"
#include "platform/dispatch/MainQueue.h"

#include <QDateTime>

#include <cstdio>

namespace ov {

S3NetworkRequestManager::S3NetworkRequestManager(std::chrono::milliseconds pollInterval)
    : pollInterval_(pollInterval) {}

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
    Dictionary query = defaultParameters();
    query[byAssetID ? "asset_id" : "id"] = operationID;
    // A cache breaker: the seconds since 1970 with their fraction.
    char now[32];
    std::snprintf(now, sizeof now, "%.6f", static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    query["_"] = now;
    request(rawValue(APIPath::operationStatus), RequestMethod::GET, query, Dictionary::object(),
            RequestEncoding::form(), false,
            [this, alive = std::weak_ptr<bool>(alive_), operationID, byAssetID,
             completion = std::move(completion)](Response<Dictionary> response) {
                // Answers never arrive after the instance is gone; the token says so twice.
                auto living = alive.lock();
                if (!living || !*living) return;
                handleStatusAnswer(response, operationID, byAssetID, completion);
            });
}

void S3NetworkRequestManager::handleStatusAnswer(const Response<Dictionary>& response, const std::string& operationID,
                                                 bool byAssetID, const StatusCompletion& completion) {
    if (!response.result.isSuccess()) {
        // A failed request ends the polling.
        completion(response.withResult(Result<AWSVideoProcessingStatus>::failure(*response.result.error())));
        return;
    }
    auto status = AWSVideoProcessingStatus::fromAnswer(*response.result.value());
    const bool again = isInProgress(status.status);
    completion(response.withResult(Result<AWSVideoProcessingStatus>::success(std::move(status))));
    if (again) scheduleNextPoll(operationID, byAssetID, completion);
}

void S3NetworkRequestManager::scheduleNextPoll(const std::string& operationID, bool byAssetID,
                                               StatusCompletion completion) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, operationID, byAssetID, completion]() {
        // The timer belongs to this instance, so the instance still exists when it fires; the
        // timer is released after the slot has returned.
        timer_.release()->deleteLater();
        fetchProcessingStatus(operationID, byAssetID, completion);
    });
    timer_->start(static_cast<int>(pollInterval_.count()));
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
