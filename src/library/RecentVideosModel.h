#pragma once

#include "backend/Video.h"
#include "foundation/Bindable.h"
#include "foundation/OVError.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class VideoLibraryRequestManager;
struct User;

// The recent videos' data source: the first page of the user's library ("video/all_videos/%d")
// and its two observable results.
class HomeViewControllerViewModel {
public:
    HomeViewControllerViewModel();
    ~HomeViewControllerViewModel();

    // The videos of the last successful load, and the failure of the last load; both deliver on
    // the main queue.
    const std::shared_ptr<Bindable<std::vector<Video>>> videosBindable;
    const std::shared_ptr<Bindable<OVError>> errorBindable;

    // Asks for one page (every caller asks for page 0).
    void fetchVideos(int page);

private:
    std::unique_ptr<VideoLibraryRequestManager> networkManager_;
};

// What the recent videos list shows: its state machine without a view.
class RecentVideosListModel {
public:
    enum class State { loading, list, empty, error };
    // A first page this long or longer has more behind it: "Go to library" is offered.
    static constexpr std::size_t goToLibraryThreshold = 20;
    static constexpr int rowHeight = 92;

    // What the no-data view shows in the empty and error states.
    struct NoData {
        std::string imageName;
        std::string text;
        std::string actionTitle;
        bool operator==(const NoData&) const = default;
    };

    State state() const { return state_; }
    const std::vector<Video>& videos() const { return videos_; }
    bool showsGoToLibrary() const { return state_ == State::list && videos_.size() >= goToLibraryThreshold; }
    // Only in the empty and error states.
    std::optional<NoData> noData() const;

    // Set-up, the tab selected again, the window shown again on the tab, "Retry".
    void reload();
    // A page arrived: its videos (images are not listed).
    void videosArrived(const std::vector<Video>& videos);
    void loadFailed(const OVError& error);

    // A row's texts: the title (none: the row keeps its own) and "Recorded on " with the date.
    static std::optional<std::string> rowTitle(const Video& video);
    static std::string rowDescription(const Video& video);

private:
    State state_ = State::loading;
    std::vector<Video> videos_;
    std::optional<OVError> error_;
};

// Browser pages of the web application for the signed-in user. They carry the user's e-mail as
// "email" and never a token; nothing when the page cannot be named (no id, nobody signed in).
namespace BrowserPages {
std::optional<std::string> videoPage(const std::optional<std::int64_t>& assetID, const std::optional<User>& user);
std::optional<std::string> libraryPage(const std::optional<User>& user);
} // namespace BrowserPages

} // namespace ov
