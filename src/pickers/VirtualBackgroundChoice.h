#pragma once

#include "backend/MediaLibraryRecords.h"
#include "backend/OnBoardingRequestManager.h"
#include "backend/Video.h"
#include "foundation/OVError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace ov {

// The background chosen in the media library picker and its apply to the card's video, without
// a window. The choice is the item's id taken when it is chosen, so Apply sends that item even
// after the list changed. One apply at a time; answers arrive on the main thread.
class VirtualBackgroundChoice {
public:
    VirtualBackgroundChoice();
    ~VirtualBackgroundChoice();
    VirtualBackgroundChoice(const VirtualBackgroundChoice&) = delete;
    VirtualBackgroundChoice& operator=(const VirtualBackgroundChoice&) = delete;

    // An item without an id is chosen as 0.
    void choose(std::optional<std::int64_t> background) { chosen_ = background.value_or(0); }
    const std::optional<std::int64_t>& chosen() const { return chosen_; }
    bool isChosen(const Video& item) const { return chosen_ && *chosen_ == item.id.value_or(0); }

    enum class ApplyOutcome {
        nothingChosen, // "Please select Virtual Background.."
        sent,
        alreadySending,
    };
    // POST "video/virtualbg/apply" of the chosen background to the video `assetID`. The answer
    // reaches `onApplied` (done: the answer, the background's id) or `onApplyFailed` (a failed
    // request, or an answer that is not done); the choice stays either way.
    ApplyOutcome apply(std::int64_t assetID);
    bool isApplying() const { return isApplying_; }
    std::function<void(const VBGsetupModel& answer, std::int64_t background)> onApplied;
    std::function<void(const OVError& error)> onApplyFailed;

private:
    std::unique_ptr<OnBoardingRequestManager> requests_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::optional<std::int64_t> chosen_;
    bool isApplying_ = false;
};

} // namespace ov
