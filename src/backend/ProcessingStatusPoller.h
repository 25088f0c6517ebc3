#pragma once

#include "backend/AWSVideoProcessingStatus.h"
#include "backend/NetworkRequestManager.h"
#include "backend/StatusPollLimit.h"

#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ov {

// Follows the back end's processing of one operation for a request manager: GET
// "operation_status/status_of" with the default parameters, "asset_id" or "id" = the id, "_" =
// the current time in seconds (a new value each poll) and the owner's own parameters. Every
// answer reaches the completion (on the main thread); while the status is in progress the next
// poll follows `interval` later on a one-shot main-thread timer, until a finished status, a
// failed request, `cancel`, the end of the poller, or `limit` (then a time-out failure).
class ProcessingStatusPoller {
public:
    using Completion = std::function<void(Response<AWSVideoProcessingStatus>)>;
    static constexpr std::chrono::milliseconds defaultInterval{3000};

    // `manager` sends the polls and outlives the poller (the poller is one of its members).
    ProcessingStatusPoller(NetworkRequestManager& manager, Dictionary ownParameters,
                           AWSVideoProcessingStatus::ThumbnailFallback thumbnailFallback,
                           std::chrono::milliseconds interval = defaultInterval, StatusPollLimit limit = {});
    ~ProcessingStatusPoller();
    ProcessingStatusPoller(const ProcessingStatusPoller&) = delete;
    ProcessingStatusPoller& operator=(const ProcessingStatusPoller&) = delete;

    void start(const std::string& id, bool byAssetID, Completion completion);
    // Drops the pending timer (a request in flight is the manager's to cancel).
    void cancel();
    bool hasPendingPoll() const { return timer_ != nullptr; }

private:
    struct Poll {
        std::string id;
        bool byAssetID = false;
        std::chrono::steady_clock::time_point deadline;
    };
    void send(const Poll& poll, Completion completion);
    void handleAnswer(const Response<Dictionary>& response, const Poll& poll, const Completion& completion);
    void scheduleNext(const Poll& poll, Completion completion);

    NetworkRequestManager& manager_;
    Dictionary ownParameters_;
    AWSVideoProcessingStatus::ThumbnailFallback thumbnailFallback_;
    std::chrono::milliseconds interval_;
    StatusPollLimit limit_;
    std::unique_ptr<QTimer> timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace ov
