/*
 * Keeps the state behind a grid of videos and fills it from back-end answers. A category answer
 * rebuilds the list on offer and then runs a callback; a page of videos comes in through
 * handleVideosResponse, which updates the full list before it publishes the page. Failures of both
 * kinds go to one error observable and leave the lists untouched.
 */
#include "library/VideoLibraryViewModel.h"

#include "Tessakit/Localized.h"
#include "backend/APIPath.h"
#include "backend/VideoLibraryRequestManager.h"

namespace ov {

namespace {
Category category(const char* key) {
    Category c;
    c.name = Tessakit::localized(key);
    c.id = 0;
    return c;
}
} // namespace

// currentCategory is copied from allVideosCategory, so it has to stay declared after it: members
// initialize in declaration order.
VideoLibraryViewModel::VideoLibraryViewModel()
    : videosBindable(Bindable<std::vector<Video>>::create(std::vector<Video>{}, BindingOptions::mainQueue())),
      errorBindable(Bindable<OVError>::create(std::nullopt, BindingOptions::mainQueue())),
      allVideosCategory(category("ov.mobile.videoLibrary.allVideos")),
      virtualvideoCategory(category("Virtual bacgrounds")),
      currentCategory(allVideosCategory) {}

// Defaulted here because deleting the client needs its complete type, which the header only
// forward-declares.
VideoLibraryViewModel::~VideoLibraryViewModel() = default;

VideoLibraryRequestManager& VideoLibraryViewModel::videosRequestManager() {
    if (!videosRequestManager_) videosRequestManager_ = std::make_unique<VideoLibraryRequestManager>();
    return *videosRequestManager_;
}

void VideoLibraryViewModel::fetchCategories() {
    // The client is owned here: its completions never run once this model is gone.
    videosRequestManager().request(rawValue(APIPath::videoCategory), RequestMethod::GET,
                                   NetworkRequestManager::defaultParameters(), Dictionary::object(),
                                   RequestEncoding::form(), false, [this](Response<Dictionary> answer) {
                                       const auto parsed = VideoLibraryRequestManager::parseCategories(answer);
                                       if (const auto* received = parsed.result.value()) {
                                           // Built afresh, so a repeated fetch replaces the old
                                           // entries instead of doubling them; three received
                                           // categories give a list of four.
                                           std::vector<Category> list{allVideosCategory};
                                           list.insert(list.end(), received->begin(), received->end());
                                           categories = std::move(list);
                                           if (categoriesDidChange) categoriesDidChange();
                                       } else {
                                           errorBindable->setValue(*parsed.result.error());
                                       }
                                   });
}

void VideoLibraryViewModel::handleVideosResponse(const Response<std::vector<Video>>& response, bool append) {
    const auto* page = response.result.value();
    if (!page) {
        errorBindable->setValue(*response.result.error());
        return;
    }
    // With 20 videos loaded, appending a page of 10 makes totalVideos 30, while the observable
    // carries just those 10.
    if (append) {
        totalVideos.insert(totalVideos.end(), page->begin(), page->end());
    } else {
        totalVideos = *page;
    }
    videosBindable->setValue(*page);
}

} // namespace ov
