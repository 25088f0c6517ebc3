#pragma once

#include "backend/Response.h"
#include "backend/Video.h"
#include "backend/VideoLibraryRequestManager.h"
#include "foundation/OneShotClock.h"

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

// How a library item is shown in the picker's grid, by its asset type: 19 an image, 14 a
// document, 6 a GIF, anything else (or none) a video.
enum class LibraryItemKind { video, gif, image, document };
LibraryItemKind libraryItemKind(const Video& item);
// The mark laid over the item's thumbnail: "videofr", "giffr", "imagefr", "documentfr".
const char* overlayImageName(LibraryItemKind kind);

// An item picked in an import mode, as handed back to the template screen.
struct LibraryPick {
    bool isImage = false;
    // The thumbnail's address for a picture, the preview clip's for a video ("" without one).
    std::string address;
    Video item;
    std::int64_t assetType = 0; // 0 without one

    static LibraryPick of(const Video& item);
};

// What the media library picker lists, without a window: the masked backgrounds (whole in one
// answer; the virtual-background mode until a category or a content type is chosen), a
// category's items of one content type, or a search; the search delay and the filter bar. The
// list itself, the categories and the paging are the library grid's (`VideoLibraryViewModel`).
class LibraryListing {
public:
    enum class Mode {
        virtualBackground, // select one masked background, then Apply
        importImage,       // a click hands the item back at once
        importVideo,
    };
    static constexpr std::chrono::milliseconds searchDelay{500};

    explicit LibraryListing(Mode mode, std::unique_ptr<OneShotClock> clock = nullptr);
    ~LibraryListing();
    LibraryListing(const LibraryListing&) = delete;
    LibraryListing& operator=(const LibraryListing&) = delete;

    const Mode mode;

    bool masked() const { return masked_; }
    bool isSearchList() const { return isSearchList_; }
    const std::string& searchText() const { return searchText_; }
    // The header shows the filter bar ("Filter By", "Search") until a content type is chosen.
    bool showsFilterBar() const { return showsFilterBar_; }
    std::optional<MediaContentType> contentType() const { return contentType_; }
    // Whether the page asked for now is the whole listing (the masked list).
    bool isWholeInOneAnswer() const { return masked_ && !isSearchList_; }

    // Asks for the page at `offset` of what is listed now, `category` being the current one: a
    // search ("api/video/search_videos"), the masked backgrounds or the category's items of the
    // content type ("video/get_all_videos").
    void fetchPage(VideoLibraryRequestManager& requests, const Category& category, int offset,
                   std::function<void(Response<std::vector<Video>>)> completion) const;

    // The listing changed: the grid asks for the first page again, after emptying its list when
    // `emptied` (a new search or category), else keeping it until the page comes (a search that
    // ended, a content type). `withCategories`: the categories are asked for again too.
    std::function<void(bool emptied, bool withCategories)> onChange;

    // --- Search: a changed text starts a search 0.5 s after the last change; the text of the
    // last search again starts none; an empty text ends the search.
    void searchTextChanged(const std::string& text);
    void searchFieldCleared();

    // --- Filter: the category's items of that type, from the first page.
    void applyFilter(MediaContentType type);

    // --- Categories: the category list (the back end's, after the all-videos one) lists from now on.
    void categoryChosen() { masked_ = false; }
    // The categories offered in the list (those with a name) and the row of `current` in them
    // (the first of that name, else 0).
    static std::vector<Category> namedCategories(const std::vector<Category>& categories);
    static int rowOf(const std::vector<Category>& named, const Category& current);
    // Once, while the masked list is shown: the category the masked answer names as the
    // backgrounds' default, when the categories hold it.
    std::optional<Category> adoptDefaultCategory(const std::vector<Category>& categories);

private:
    void runSearch();

    std::unique_ptr<OneShotClock> clock_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool masked_ = false;
    bool showsFilterBar_ = false;
    bool isSearchList_ = false;
    std::string searchText_;
    std::string pendingText_;
    std::optional<MediaContentType> contentType_;
    bool isImage_ = false;
    bool isVideo_ = false;
    bool adoptedDefaultCategory_ = false;
};

} // namespace ov
