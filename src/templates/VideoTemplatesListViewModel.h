#pragma once

#include "backend/VideoTemplate.h"
#include "backend/VideoTemplatesRequestManager.h"
#include "foundation/Bindable.h"
#include "foundation/OVError.h"

#include <memory>
#include <vector>

namespace ov {

// Fetches the template list for the "Video Flows" segment. Templates drawn by a custom component
// are not listed. Main thread; made with `make` (an answer for a model that is gone is dropped).
class VideoTemplatesListViewModel : public std::enable_shared_from_this<VideoTemplatesListViewModel> {
public:
    static std::shared_ptr<VideoTemplatesListViewModel> make() {
        return std::shared_ptr<VideoTemplatesListViewModel>(new VideoTemplatesListViewModel());
    }

    std::shared_ptr<Bindable<std::vector<VideoTemplate>>> videoTemplatesBindable =
        Bindable<std::vector<VideoTemplate>>::create(std::vector<VideoTemplate>{});
    std::shared_ptr<Bindable<OVError>> errorBindable = Bindable<OVError>::create();
    std::vector<VideoTemplate> normalTemplates; // the last list shown

    // GET "video-templates"; every answer that arrives is handled in turn.
    void fetchTemplates();
    // A failure goes to `errorBindable` (the list shown stays); a list keeps the templates without
    // a custom component, in answer order, and goes to `videoTemplatesBindable`.
    void handleTemplates(const Result<std::vector<VideoTemplate>>& result);

    VideoTemplatesRequestManager& dataManager() { return dataManager_; }

private:
    VideoTemplatesListViewModel() = default;
    VideoTemplatesRequestManager dataManager_;
};

} // namespace ov
