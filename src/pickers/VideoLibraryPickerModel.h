#pragma once

#include "backend/OnBoardingRequestManager.h"
#include "backend/VideoLibraryRequestManager.h"
#include "foundation/OneShotClock.h"
#include "foundation/controls/CollectionViewControllers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

// The content types the filter sheet offers, in its order.
enum class MediaContentType { all, videos, images };
// "All Types", "Only Videos", "Only Images" (the rows' texts before translation).
const char* contentTypeTitle(MediaContentType type);

// How a library item is shown in the grid, by its asset type: 19 an image, 14 a document, 6 a
// GIF, anything else (or none) a video.
enum class LibraryItemKind { video, gif, image, document };
LibraryItemKind libraryItemKind(const Video& item);
// The image laid over the item's thumbnail: "videofr", "giffr", "imagefr", "documentfr".
const char* overlayImageName(LibraryItemKind kind);

// An item picked in an import mode, as handed back to the template screen.
struct LibraryPick {
    bool isImage = false;
    // The thumbnail's address for a picture, the preview clip's for a video ("" without one).
    std::string address;
    Video item;
    std::int64_t assetType = 0; // 0 without one
};

// The media library picker without a window: the listing (the masked backgrounds, a category's
// items of one content type, or a search), its pages of 20, the categories, the search delay,
// the content-type filter, the selection and the apply of a virtual background. Requests go
// through its own request managers; answers arrive on the main thread.
class VideoLibraryPickerModel {
public:
    enum class Mode {
        virtualBackground, // select one masked background, then Apply
        importImage,       // a click hands the item back at once
        importVideo,
    };
    static constexpr int pageSize = 20;
    static constexpr std::chrono::milliseconds searchDelay{500};

    explicit VideoLibraryPickerModel(Mode mode, std::unique_ptr<OneShotClock> clock = nullptr);
    ~VideoLibraryPickerModel();
    VideoLibraryPickerModel(const VideoLibraryPickerModel&) = delete;
    VideoLibraryPickerModel& operator=(const VideoLibraryPickerModel&) = delete;

    const Mode mode;
    // The asset of the video a background is applied to.
    std::int64_t virtualassetId = 0;

    // --- The listing
    const std::vector<Video>& totalVideos() const { return totalVideos_; }
    PagingState paging;
    bool isSearchList() const { return isSearchList_; }
    const std::string& searchText() const { return searchText_; }
    bool masked() const { return masked_; }
    // The header shows the filter bar ("Filter By", "Search") until a content type is chosen.
    bool showsFilterBar() const { return showsFilterBar_; }
    std::optional<MediaContentType> contentType() const { return contentType_; }
    bool isLoading() const { return isLoading_; }

    // What the view reflects. `onReload`: the whole list changed; `onInsert`: items from
    // `first` on were appended; `onEmpty`: a first page came back empty; `onError`: a request
    // failed (the list as it was stays); `onHeader`: the current category changed.
    // `onRefresh`: a first page is being asked for.
    std::function<void()> onRefresh; // a first page is being asked for
    std::function<void()> onReload;
    std::function<void(int first)> onInsert;
    std::function<void()> onEmpty;
    std::function<void(const OVError&)> onError;
    std::function<void()> onHeader;

    // Starts again from the first page (outstanding requests are cancelled first; the
    // categories are fetched again unless a search is shown).
    void refreshList();
    // The next page, when the user pulled past the end (the view asks `paging` first).
    void loadNextPage();

    // --- Categories: the all-videos category (id 0) first, then the back end's.
    const std::vector<Category>& categories() const { return categories_; }
    const Category& currentCategory() const { return currentCategory_; }
    // The categories offered in the list (those with a name) and the row of the current one.
    std::vector<Category> namedCategories() const;
    int currentCategoryRow() const;
    // Lists `category`'s items from the first page (the masked list ends here).
    void selectCategory(const Category& category);

    // --- Search: a changed text starts a search 0.5 s after the last change; the text of the
    // last search again starts none; an empty text ends the search.
    void searchTextChanged(const std::string& text);
    void searchFieldCleared();

    // --- Filter: lists the category's items of that type from the first page.
    void applyFilter(MediaContentType type);

    // --- Selection and apply
    // Virtual-background mode: remembers the item (the grid shows it highlighted) and returns
    // nothing. Import modes: the pick to hand back.
    std::optional<LibraryPick> selectItem(int index);
    // The index of the chosen item in the list as it is now (none when it is not in it).
    std::optional<int> highlightedIndex() const;
    bool hasChoice() const { return choice_.has_value(); }
    // A background picked on the search sheet becomes the choice and is applied.
    void pickFromSearch(const LibrariesArray& item);

    enum class ApplyOutcome {
        nothingChosen, // "Please select Virtual Background.."
        sent,
        alreadySending,
    };
    // Applies the chosen background to `virtualassetId`: POST "video/virtualbg/apply". The
    // answer reaches `onApplied` (done: the new source, the background's id) or `onApplyFailed`
    // (a failed request, or an answer that is not done); the choice stays either way.
    ApplyOutcome apply();
    bool isApplying() const { return isApplying_; }
    std::function<void(const VBGsetupModel&, std::int64_t background)> onApplied;
    std::function<void(const OVError&)> onApplyFailed;

    VideoLibraryRequestManager& requestManager() { return *libraryRequests_; }

private:
    void fetchPage();
    void fetchCategories();
    void handlePage(const Response<std::vector<Video>>& response, int offset, bool isMasked);
    void emptyListAndRefresh();
    // The virtual-background list starts in the category the masked answer names, once both
    // the answer and the categories are in; true when the current category changed.
    bool adoptDefaultCategory();
    void runSearch();

    std::unique_ptr<OneShotClock> clock_;
    std::unique_ptr<VideoLibraryRequestManager> libraryRequests_;
    std::unique_ptr<VideoLibraryRequestManager> categoryRequests_;
    std::unique_ptr<OnBoardingRequestManager> applyRequests_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    std::vector<Video> totalVideos_;
    std::vector<Category> categories_;
    Category currentCategory_;
    bool adoptedDefaultCategory_ = false;
    bool isSearchList_ = false;
    std::string searchText_;
    std::string pendingText_;
    bool masked_ = false;
    bool showsFilterBar_ = false;
    std::optional<MediaContentType> contentType_;
    bool isImage_ = false;
    bool isVideo_ = false;
    bool isLoading_ = false;
    // The chosen background as it was when chosen (its id), whatever the list does later.
    std::optional<std::int64_t> choice_;
    bool isApplying_ = false;
};

} // namespace ov
