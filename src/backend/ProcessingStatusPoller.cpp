/*
 * Polls the status of one operation, sending each request only after the previous answer has been
 * handled. `start` fixes the deadline once, and the `Poll` value carries it with the id from
 * `send` through `handleAnswer` and `scheduleNext` back to `send`. The poller owns the timer
 * between two polls, and answers check the `alive_` token before they touch the poller.
 */
#include "backend/ProcessingStatusPoller.h"

#include "backend/APIPath.h"

#include <QDateTime>

#include <cstdio>

namespace ov {

ProcessingStatusPoller::ProcessingStatusPoller(NetworkRequestManager& manager, Dictionary ownParameters,
                                               AWSVideoProcessingStatus::ThumbnailFallback thumbnailFallback,
                                               std::chrono::milliseconds interval, StatusPollLimit limit)
    : manager_(manager),
      ownParameters_(std::move(ownParameters)),
      thumbnailFallback_(thumbnailFallback),
      interval_(interval),
      limit_(std::move(limit)) {}

ProcessingStatusPoller::~ProcessingStatusPoller() {
    *alive_ = false;
    // Deleting the timer also drops its connection, so the slot cannot run on a destroyed poller.
    timer_.reset();
}

void ProcessingStatusPoller::cancel() { timer_.reset(); }

void ProcessingStatusPoller::start(const std::string& id, bool byAssetID, Completion completion) {
    // The limit counts from here, not from each poll.
    send({id, byAssetID, limit_.deadlineFromNow()}, std::move(completion));
}

void ProcessingStatusPoller::send(const Poll& poll, Completion completion) {
    Dictionary query = NetworkRequestManager::defaultParameters();
    // Later writes win: the owner's parameters override the defaults, and the id and "_" set below
    // override both.
    if (ownParameters_.is_object()) query.update(ownParameters_);
    query[poll.byAssetID ? "asset_id" : "id"] = poll.id;
    // A cache breaker: the seconds since 1970 with their fraction.
    char now[32];
    // Milliseconds become seconds with six decimals: 1700000000123 gives "1700000000.123000", 17
    // characters, well within the buffer.
    std::snprintf(now, sizeof now, "%.6f", static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    query["_"] = now;
    manager_.request(rawValue(APIPath::operationStatus), RequestMethod::GET, query, Dictionary::object(),
                     RequestEncoding::form(), false,
                     [this, alive = std::weak_ptr<bool>(alive_), poll,
                      completion = std::move(completion)](Response<Dictionary> response) {
                         // The manager drops answers once it is gone; the poller's token covers a
                         // poller released before its manager.
                         auto living = alive.lock();
                         if (!living || !*living) return;
                         handleAnswer(response, poll, completion);
                     });
}

void ProcessingStatusPoller::handleAnswer(const Response<Dictionary>& response, const Poll& poll,
                                          const Completion& completion) {
    if (!response.result.isSuccess()) {
        // A failed request ends the polling.
        completion(response.withResult(Result<AWSVideoProcessingStatus>::failure(*response.result.error())));
        return;
    }
    auto status = AWSVideoProcessingStatus::fromAnswer(*response.result.value(), thumbnailFallback_);
    // Read before the status is moved into the response below.
    const bool again = isInProgress(status.status);
    completion(response.withResult(Result<AWSVideoProcessingStatus>::success(std::move(status))));
    if (again) scheduleNext(poll, completion);
}

// Replacing `timer_` deletes an earlier timer, so at most one poll is pending. Once the timer
// fires, `timer_` is null again and `hasPendingPoll` is false while the request runs.
void ProcessingStatusPoller::scheduleNext(const Poll& poll, Completion completion) {
    timer_ = std::make_unique<QTimer>();
    timer_->setSingleShot(true);
    QObject::connect(timer_.get(), &QTimer::timeout, [this, poll, completion]() {
        // The timer belongs to this poller, so the poller still exists when it fires; the timer
        // is released after the slot has returned.
        timer_.release()->deleteLater();
        // The deadline is checked only when the timer fires, so the time-out can come up to an
        // interval late. With a 3 s interval, a 10 s limit and immediate answers, polls go out at
        // 0, 3, 6 and 9 s and the failure comes at 12 s.
        if (limit_.hasPassed(poll.deadline)) {
            // No request stands behind this failure, so the response is built by hand with an
            // empty answer.
            completion({Result<AWSVideoProcessingStatus>::failure(StatusPollLimit::timeoutError()), std::nullopt,
                        Dictionary::object(), std::nullopt});
            return;
        }
        send(poll, completion);
    });
    timer_->start(static_cast<int>(interval_.count()));
}

} // namespace ov
