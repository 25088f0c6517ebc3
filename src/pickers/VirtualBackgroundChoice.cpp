/*
 * Sends the chosen background's id and passes the answer to one of two callbacks, refusing a
 * second apply until the first is answered.
 */
#include "pickers/VirtualBackgroundChoice.h"

namespace ov {

VirtualBackgroundChoice::VirtualBackgroundChoice() : requests_(std::make_unique<OnBoardingRequestManager>()) {}

VirtualBackgroundChoice::~VirtualBackgroundChoice() = default;

VirtualBackgroundChoice::ApplyOutcome VirtualBackgroundChoice::apply(std::int64_t assetID) {
    if (!chosen_) return ApplyOutcome::nothingChosen;
    if (isApplying_) return ApplyOutcome::alreadySending;
    isApplying_ = true;
    const std::int64_t background = *chosen_;
    // Expires together with this object, so a late answer returns before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    requests_->applyVirtualBackground(assetID, background, [this, alive, background](Response<VBGsetupModel> response) {
        if (alive.expired()) return;
        // Cleared before the callbacks run, so they may call `apply` again.
        isApplying_ = false;
        if (const auto* error = response.result.error()) {
            if (onApplyFailed) onApplyFailed(*error);
            return;
        }
        const auto& answer = *response.result.value();
        if (!answer.isDone()) {
            if (onApplyFailed) onApplyFailed(OVError::somethingWentWrong());
            return;
        }
        if (onApplied) onApplied(answer, background);
    });
    return ApplyOutcome::sent;
}

} // namespace ov
