#pragma once

#include "backend/OnBoardingRequestManager.h"
#include "foundation/OneShotClock.h"
#include "upload/S3NetworkRequestManager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ov {

// A virtual background on a template card's clip, from the picker's applied report to the end of
// the back end's processing, and its removal. The card keeps its clip until the processing
// succeeds; a `failed` status keeps it and says so; a status request that fails ends the wait
// with an offer to ask again. Main thread.
class VirtualBackgroundSession {
public:
    static constexpr std::chrono::milliseconds firstPollDelay{2000};

    enum class Phase {
        idle,
        processing,   // the overlay: "Applying background…" with the percentage
        failed,       // the back end could not apply it: the error, the old clip stays
        requestFailed // the status could not be asked: the error and Retry
    };

    // `pollInterval`: between status requests (3 s in the application).
    explicit VirtualBackgroundSession(
        std::unique_ptr<OneShotClock> clock = nullptr,
        std::chrono::milliseconds pollInterval = S3NetworkRequestManager::defaultPollInterval);
    ~VirtualBackgroundSession();

    Phase phase() const { return phase_; }
    // True from the applied report until the first status answer: the card's actions wait.
    bool isProcessing() const { return isProcessing_; }
    // The overlay's text while processing.
    std::string overlayText() const;
    std::optional<std::int64_t> percentage() const { return percentage_; }
    const std::string& errorText() const { return errorText_; }
    // The card the background goes to (it may no longer be the selected one).
    int card() const { return card_; }

    // The picker's report: the new source, the video's asset id as decimal text and the
    // background's id. The first status request follows 2 s later.
    void didApplyVirtualBackground(int card, const std::string& source, const std::string& assetID,
                                   std::int64_t background);
    // After a failed status request: asks again.
    void retry();
    // Closes the error.
    void dismissError();

    // Removes the background `background` from the video `assetID`: POST
    // "video/virtualbg/revert". `onReverted` gets the source without it (none when the answer
    // names none), `onRevertFailed` the error; nothing changes on a failure.
    void revert(int card, std::int64_t background, std::int64_t assetID);

    // The processing ended well: the card `card` shows `source` and offers removal.
    std::function<void(int card, const std::string& source, std::int64_t background)> onApplied;
    std::function<void(int card, const std::optional<std::string>& source)> onReverted;
    std::function<void(const OVError&)> onRevertFailed;
    // Any change of phase, text or percentage.
    std::function<void()> onChange;

private:
    void poll();
    void handleStatus(const Response<AWSVideoProcessingStatus>& response);
    void changed();

    std::unique_ptr<OneShotClock> clock_;
    std::shared_ptr<S3NetworkRequestManager> statusRequests_;
    std::unique_ptr<OnBoardingRequestManager> revertRequests_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    Phase phase_ = Phase::idle;
    bool isProcessing_ = false;
    std::optional<std::int64_t> percentage_;
    std::string errorText_;
    int card_ = -1;
    std::string source_;
    std::string assetID_;
    std::int64_t background_ = 0;
};

} // namespace ov
