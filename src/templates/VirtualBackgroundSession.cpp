/*
 * Follows one background job as a small state machine and reports each step through callbacks.
 * didApplyVirtualBackground stores the job and schedules poll, whose answers go to handleStatus;
 * that moves the phase to an error, updates the percentage or ends in onApplied. Removal through
 * revert runs beside this and leaves the phase alone. Deferred callbacks hold a weak reference to
 * alive_ and do nothing once the session is gone.
 */
#include "templates/VirtualBackgroundSession.h"

namespace ov {

namespace {

const std::string applyingText = "Applying background to the video please wait\u2026";

} // namespace

VirtualBackgroundSession::VirtualBackgroundSession(std::unique_ptr<OneShotClock> clock,
                                                   std::chrono::milliseconds pollInterval)
    : clock_(clock ? std::move(clock) : OneShotClock::makeMainThreadClock()),
      statusRequests_(std::make_shared<S3NetworkRequestManager>(pollInterval)),
      revertRequests_(std::make_unique<OnBoardingRequestManager>()) {}

// alive_ is declared after the clock and both request managers, so it is destroyed before them and
// a callback fired during their destruction already finds it expired.
VirtualBackgroundSession::~VirtualBackgroundSession() {
    clock_->cancelScheduled();
    statusRequests_->cancelAllRequests();
}

std::string VirtualBackgroundSession::overlayText() const {
    if (!percentage_) return applyingText + " 0%";
    return applyingText + "     " + std::to_string(*percentage_) + "%";
}

void VirtualBackgroundSession::changed() {
    if (onChange) onChange();
}

void VirtualBackgroundSession::didApplyVirtualBackground(int card, const std::string& source,
                                                         const std::string& assetID, std::int64_t background) {
    // Requests for an earlier job are cancelled before the fields change, because handleStatus
    // reports whatever card_, source_ and background_ hold when the answer comes, not what they
    // held at the time of asking.
    statusRequests_->cancelAllRequests();
    card_ = card;
    source_ = source;
    assetID_ = assetID;
    background_ = background;
    phase_ = Phase::processing;
    isProcessing_ = true;
    percentage_.reset();
    errorText_.clear();
    std::weak_ptr<bool> alive = alive_;
    clock_->schedule(firstPollDelay, [this, alive] {
        if (!alive.expired()) poll();
    });
    changed();
}

void VirtualBackgroundSession::poll() {
    std::weak_ptr<bool> alive = alive_;
    statusRequests_->fetchProcessingStatus(assetID_, true, [this, alive](Response<AWSVideoProcessingStatus> response) {
        if (!alive.expired()) handleStatus(response);
    });
}

void VirtualBackgroundSession::handleStatus(const Response<AWSVideoProcessingStatus>& response) {
    isProcessing_ = false;
    if (const auto* error = response.result.error()) {
        phase_ = Phase::requestFailed;
        errorText_ = error->localizedDescription;
        changed();
        return;
    }
    const auto& status = *response.result.value();
    // Still running: the phase stays as it is and no request is sent from here, as the repeating
    // belongs to statusRequests_, built with the poll interval.
    if (isInProgress(status.status)) {
        percentage_ = status.percentage;
        changed();
        return;
    }
    if (status.status == AWSVideoConvertionStatus::failed) {
        phase_ = Phase::failed;
        errorText_ = "The background could not be applied to this video.";
        if (!status.processingMessage.empty()) errorText_ += " " + status.processingMessage;
        changed();
        return;
    }
    // Every status that is neither in progress nor failed counts as success. The phase is idle and
    // reported before onApplied runs, so that callback sees a finished session.
    phase_ = Phase::idle;
    percentage_.reset();
    changed();
    if (onApplied) onApplied(card_, source_, background_);
}

void VirtualBackgroundSession::retry() {
    if (phase_ != Phase::requestFailed) return;
    // Unlike the first request, this one goes out without the 2 s delay. percentage_ is kept, so a
    // wait that broke off at 42% shows 42% again, not 0%.
    phase_ = Phase::processing;
    errorText_.clear();
    changed();
    poll();
}

void VirtualBackgroundSession::dismissError() {
    if (phase_ != Phase::failed && phase_ != Phase::requestFailed) return;
    phase_ = Phase::idle;
    errorText_.clear();
    changed();
}

void VirtualBackgroundSession::revert(int card, std::int64_t background, std::int64_t assetID) {
    std::weak_ptr<bool> alive = alive_;
    revertRequests_->revertVirtualBackground(
        assetID, background, [this, alive, card](Response<VBGsetupModel> response) {
            if (alive.expired()) return;
            const auto* answer = response.result.value();
            if (!answer || !answer->isDone()) {
                // An answer that arrived but is not done carries no error of its own, so a general
                // one is reported; without an answer the request's error is passed on.
                if (onRevertFailed) onRevertFailed(answer ? OVError::somethingWentWrong() : *response.result.error());
                return;
            }
            if (onReverted) onReverted(card, answer->virtualsrc);
        });
}

} // namespace ov
