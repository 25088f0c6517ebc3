/*
 * Requests the template list and publishes each answer through one of two bindables, the error or
 * the filtered list.
 */
#include "templates/VideoTemplatesListViewModel.h"

namespace ov {

void VideoTemplatesListViewModel::fetchTemplates() {
    std::weak_ptr<VideoTemplatesListViewModel> weak = weak_from_this();
    dataManager_.fetchTemplates([weak](Response<std::vector<VideoTemplate>> response) {
        if (auto self = weak.lock()) self->handleTemplates(response.result);
    });
}

void VideoTemplatesListViewModel::handleTemplates(const Result<std::vector<VideoTemplate>>& result) {
    if (const auto* error = result.error()) {
        errorBindable->setValue(*error);
        return;
    }
    // Rebuilt from scratch, because each answer is a whole list and appending would repeat
    // templates after a refresh.
    normalTemplates.clear();
    for (const auto& videoTemplate : *result.value()) {
        // An empty component name counts as none, so such a template is listed.
        if (!videoTemplate.customComponentName || videoTemplate.customComponentName->empty()) {
            normalTemplates.push_back(videoTemplate);
        }
    }
    videoTemplatesBindable->setValue(normalTemplates);
}

} // namespace ov
