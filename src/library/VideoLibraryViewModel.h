#pragma once

#include "backend/Response.h"
#include "backend/Video.h"
#include "backend/VideoPreview.h"
#include "foundation/Bindable.h"
#include "foundation/OVError.h"

#include <functional>
#include <memory>
#include <vector>

namespace ov {

class VideoLibraryRequestManager;

// The state of one library grid: the categories offered, the category shown, the videos loaded
// so far for it, and the observable values through which the grid learns of new pages and
// failures. It owns the library's back-end client, through which the grid asks for pages and
// hands the answers back (`handleVideosResponse`); destroying the model cancels every request.
// Main thread.
class VideoLibraryViewModel {
public:
    VideoLibraryViewModel();
    ~VideoLibraryViewModel();
    VideoLibraryViewModel(const VideoLibraryViewModel&) = delete;
    VideoLibraryViewModel& operator=(const VideoLibraryViewModel&) = delete;

    // The page that arrived last (not the whole list), and the last failure; both deliver on
    // the main queue.
    const std::shared_ptr<Bindable<std::vector<Video>>> videosBindable;
    const std::shared_ptr<Bindable<OVError>> errorBindable;

    // Every video loaded for the current listing, in order.
    std::vector<Video> totalVideos;

    // "All Videos" (id 0) and the background videos' entry (id 0).
    const Category allVideosCategory;
    const Category virtualvideoCategory;
    // The category list offered to the user: empty until the back end answers, then "All
    // Videos" followed by the back end's categories in its order.
    std::vector<Category> categories;
    // The category being listed.
    Category currentCategory;
    // Runs on the main thread each time `categories` has been replaced by an answer (a grid's
    // header that names a category from the list follows it).
    std::function<void()> categoriesDidChange;

    // The one back-end client of the library, made on first use.
    VideoLibraryRequestManager& videosRequestManager();

    // Asks for the category list ("video_category"); the outcome lands in `categories` or
    // `errorBindable`.
    void fetchCategories();

    // A page of videos: `append` continues the current listing, else it starts it. A failure
    // leaves `totalVideos` as it was.
    void handleVideosResponse(const Response<std::vector<Video>>& response, bool append);

private:
    std::unique_ptr<VideoLibraryRequestManager> videosRequestManager_;
};

} // namespace ov
