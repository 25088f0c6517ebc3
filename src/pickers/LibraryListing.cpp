/*
 * Keeps the state that decides what the media library picker lists and turns it into page
 * requests. The mode sets the first flags, and search, filter and category calls change them;
 * fetchPage reads them afresh each time. Typed text waits in pendingText_ until the clock fires,
 * and only then becomes searchText_. Searches, filters and a cleared field update the state before
 * calling onChange, so a listener may fetch straight away.
 */
#include "pickers/LibraryListing.h"

#include <algorithm>

namespace ov {

const char* contentTypeTitle(MediaContentType type) {
    switch (type) {
    case MediaContentType::videos:
        return "Only Videos";
    case MediaContentType::images:
        return "Only Images";
    case MediaContentType::all:
        break;
    }
    return "All Types";
}

LibraryItemKind libraryItemKind(const Video& item) {
    switch (item.asset_type.value_or(0)) {
    case 19:
        return LibraryItemKind::image;
    case 14:
        return LibraryItemKind::document;
    case 6:
        return LibraryItemKind::gif;
    default:
        return LibraryItemKind::video;
    }
}

const char* overlayImageName(LibraryItemKind kind) {
    switch (kind) {
    case LibraryItemKind::image:
        return "imagefr";
    case LibraryItemKind::document:
        return "documentfr";
    case LibraryItemKind::gif:
        return "giffr";
    case LibraryItemKind::video:
        break;
    }
    return "videofr";
}

LibraryPick LibraryPick::of(const Video& item) {
    LibraryPick pick;
    pick.isImage = item.isImage;
    // The address follows the item's own isImage flag, not the kind that libraryItemKind derives
    // from the asset type.
    pick.address = (item.isImage ? item.thumbnailURL : item.preview_video_url).value_or("");
    pick.item = item;
    pick.assetType = item.asset_type.value_or(0);
    return pick;
}

LibraryListing::LibraryListing(Mode listingMode, std::unique_ptr<OneShotClock> clock)
    : mode(listingMode), clock_(clock ? std::move(clock) : OneShotClock::makeMainThreadClock()) {
    switch (mode) {
    case Mode::virtualBackground:
        masked_ = true;
        showsFilterBar_ = true;
        break;
    case Mode::importImage:
        isImage_ = true;
        break;
    case Mode::importVideo:
        isVideo_ = true;
        break;
    }
}

// A scheduled search holds a bare this, so it is cancelled here; the alive_ token covers a
// callback that still fires.
LibraryListing::~LibraryListing() { clock_->cancelScheduled(); }

void LibraryListing::fetchPage(VideoLibraryRequestManager& requests, const Category& category, int offset,
                               std::function<void(Response<std::vector<Video>>)> completion) const {
    // A search takes precedence over the masked list. masked_ is left as it is, so ending the
    // search brings that list back.
    if (isSearchList_) {
        requests.searchVideos(offset, 1, searchText_, category.id, true, isImage_, std::move(completion));
        return;
    }
    requests.fetchLibraryMedia(category.id, offset, true, isImage_, masked_, isVideo_, std::move(completion));
}

void LibraryListing::searchTextChanged(const std::string& text) {
    isSearchList_ = true;
    if (text == searchText_) {
        // Back to the text of the last search: nothing new to ask, and no search pending.
        clock_->cancelScheduled();
        return;
    }
    pendingText_ = text;
    std::weak_ptr<bool> alive = alive_;
    clock_->schedule(searchDelay, [this, alive] {
        if (!alive.expired()) runSearch();
    });
}

void LibraryListing::runSearch() {
    // Reads the text when the delay ends, not when it was scheduled. Emptying the field therefore
    // ends the search instead of asking for an empty one.
    if (pendingText_.empty()) {
        searchFieldCleared();
        return;
    }
    searchText_ = pendingText_;
    if (onChange) onChange(true, false);
}

void LibraryListing::searchFieldCleared() {
    clock_->cancelScheduled();
    isSearchList_ = false;
    if (onChange) onChange(false, true);
}

void LibraryListing::applyFilter(MediaContentType type) {
    // For all, both flags end up false; images sets only isImage_ and videos only isVideo_. These
    // replace the flags an import mode began with. A search in progress stays on.
    contentType_ = type;
    isImage_ = type == MediaContentType::images;
    isVideo_ = type == MediaContentType::videos;
    masked_ = false;
    showsFilterBar_ = false;
    if (onChange) onChange(false, false);
}

std::vector<Category> LibraryListing::namedCategories(const std::vector<Category>& categories) {
    std::vector<Category> named;
    std::copy_if(categories.begin(), categories.end(), std::back_inserter(named),
                 [](const Category& c) { return c.name.has_value(); });
    return named;
}

int LibraryListing::rowOf(const std::vector<Category>& named, const Category& current) {
    for (std::size_t row = 0; row < named.size(); ++row) {
        if (named[row].name == current.name) return static_cast<int>(row);
    }
    return 0;
}

std::optional<Category> LibraryListing::adoptDefaultCategory(const std::vector<Category>& categories) {
    if (adoptedDefaultCategory_ || !showsFilterBar_) return std::nullopt;
    const std::string defaultID = VideoLibraryRequestManager::defaultCategoryID();
    if (defaultID.empty()) return std::nullopt;
    for (const auto& category : categories) {
        // The default comes as text, so the number is converted for the comparison: 42 matches
        // "42" but not "042".
        if (category.id && std::to_string(*category.id) == defaultID) {
            // Set only on a match, so a call made before the default is known, or with categories
            // that lack it, can be repeated later.
            adoptedDefaultCategory_ = true;
            return category;
        }
    }
    return std::nullopt;
}

} // namespace ov
