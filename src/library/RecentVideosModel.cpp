/*
 * Loads library media and turns the outcome into what a list of recent videos shows. A response is
 * published through one of two shared bindables; the list model knows nothing of them and is fed
 * by its owner through videosArrived or loadFailed, which move it from loading to list, empty or
 * error. The remaining functions form row texts and reduce the results of the address builder to
 * optionals, so a failure to build an address becomes nullopt.
 */
#include "library/RecentVideosModel.h"

#include "backend/SharableLinkBuilder.h"
#include "backend/User.h"
#include "backend/VideoLibraryRequestManager.h"

namespace ov {

HomeViewControllerViewModel::HomeViewControllerViewModel()
    : videosBindable(Bindable<std::vector<Video>>::create(std::vector<Video>{}, BindingOptions::mainQueue())),
      errorBindable(Bindable<OVError>::create(std::nullopt, BindingOptions::mainQueue())),
      networkManager_(std::make_unique<VideoLibraryRequestManager>()) {}

// Defaulted here because the header only forward-declares VideoLibraryRequestManager, and
// destroying the unique_ptr needs the complete type.
HomeViewControllerViewModel::~HomeViewControllerViewModel() = default;

void HomeViewControllerViewModel::fetchVideos(int page) {
    // The request manager is owned here: its completions never run once this model is gone.
    networkManager_->fetchLibraryMedia(
        std::nullopt, page, false, false, false, false,
        [videos = videosBindable, errors = errorBindable](Response<std::vector<Video>> response) {
            // One response sets one bindable: after a failure the videos keep their last value.
            if (const auto* list = response.result.value()) {
                videos->setValue(*list);
            } else {
                errors->setValue(*response.result.error());
            }
        });
}

std::optional<RecentVideosListModel::NoData> RecentVideosListModel::noData() const {
    if (state_ == State::empty) {
        return NoData{"Empty-state",
                      "You haven't recorded any videos yet.\n Click on start recording to record your first video!",
                      "Start Recording"};
    }
    if (state_ == State::error && error_) {
        return NoData{error_->type == ErrorType::noNetwork ? "internet" : "Something-went-wrong",
                      error_->localizedDescription, "Retry"};
    }
    return std::nullopt;
}

void RecentVideosListModel::reload() {
    videos_.clear();
    error_.reset();
    state_ = State::loading;
}

// Appends, so reload must have emptied the list first, or the rows add up. The state is judged
// after images are dropped: a page of three images ends in empty, not in list.
void RecentVideosListModel::videosArrived(const std::vector<Video>& videos) {
    for (const auto& video : videos) {
        if (!video.isImage) videos_.push_back(video);
    }
    error_.reset();
    state_ = videos_.empty() ? State::empty : State::list;
}

void RecentVideosListModel::loadFailed(const OVError& error) {
    error_ = error;
    state_ = State::error;
}

std::optional<std::string> RecentVideosListModel::rowTitle(const Video& video) { return video.name; }

std::string RecentVideosListModel::rowDescription(const Video& video) {
    // Without a date the text is just the prefix.
    return "Recorded on " + video.createdAt.value_or("");
}

namespace BrowserPages {

namespace {
std::optional<std::string> address(const ProductURLResult& page) {
    if (const auto* text = page.value()) return *text;
    return std::nullopt;
}
} // namespace

std::optional<std::string> videoPage(const std::optional<std::int64_t>& assetID, const std::optional<User>& user) {
    return address(ProductURLBuilder::productVideoURL(assetID, user, false));
}

std::optional<std::string> libraryPage(const std::optional<User>& user) {
    return address(ProductURLBuilder::productLibraryURL(user));
}

} // namespace BrowserPages

} // namespace ov
