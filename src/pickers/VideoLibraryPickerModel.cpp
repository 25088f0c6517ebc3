/*
 * Turns the picker's actions into requests, and their answers into a list, paging state and
 * callbacks. A category change, a search or a filter first sets its state (masked_,
 * currentCategory_, searchText_, the type flags) and ends in fetchPage, which reads that state to
 * choose the request; handlePage then stores the answer and tells the view. The constructor sends
 * nothing, so a listing begins with the first refreshList. Category fetches and applies run beside
 * the listing on managers of their own. Answers hold a weak_ptr to alive_ and do nothing once the
 * model is gone.
 */
#include "pickers/VideoLibraryPickerModel.h"

#include "Tessakit/Localized.h"
#include "backend/APIPath.h"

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

namespace {

Category allVideosCategory() { return Category{Tessakit::localized("ov.mobile.videoLibrary.allVideos"), 0}; }

} // namespace

// Members are initialised in the order they are declared, so categories_ must stay declared before
// currentCategory_, which copies its first entry. Without a clock from the caller the model makes
// a main-thread one.
VideoLibraryPickerModel::VideoLibraryPickerModel(Mode pickerMode, std::unique_ptr<OneShotClock> clock)
    : mode(pickerMode),
      clock_(clock ? std::move(clock) : OneShotClock::makeMainThreadClock()),
      libraryRequests_(std::make_unique<VideoLibraryRequestManager>()),
      categoryRequests_(std::make_unique<VideoLibraryRequestManager>()),
      applyRequests_(std::make_unique<OnBoardingRequestManager>()),
      categories_{allVideosCategory()},
      currentCategory_(categories_.front()) {
    paging.paginationLimit = pageSize;
    // The mode only sets the starting flags: an import mode asks for its one content type, the
    // background mode for the masked list. applyFilter can change them later.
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

// Stops a search still waiting on the clock. alive_ is declared after the request managers and so
// is destroyed before them, which means an answer delivered while they are torn down already finds
// it expired.
VideoLibraryPickerModel::~VideoLibraryPickerModel() { clock_->cancelScheduled(); }

void VideoLibraryPickerModel::refreshList() {
    // Cancelled first, so that a late page of the old listing can't be added to the new one.
    // Categories use another manager and are not touched by this.
    libraryRequests_->cancelAllRequests();
    if (!isSearchList_) {
        fetchCategories();
    }
    // fetchPage takes its offset from paging, so the reset has to come before it.
    paging.reset();
    if (onRefresh) onRefresh();
    fetchPage();
}

void VideoLibraryPickerModel::loadNextPage() { fetchPage(); }

// The offset and the masked flag are captured with the request, so handlePage judges an answer by
// what was asked, even if masked_ has changed since. A search counts as not masked.
void VideoLibraryPickerModel::fetchPage() {
    const int offset = paging.offset;
    const std::optional<std::int64_t> category = currentCategory_.id;
    isLoading_ = true;
    std::weak_ptr<bool> alive = alive_;
    if (isSearchList_) {
        libraryRequests_->searchVideos(offset, 1, searchText_, category, true, isImage_,
                                       [this, alive, offset](Response<std::vector<Video>> response) {
                                           if (alive.expired()) return;
                                           handlePage(response, offset, false);
                                       });
        return;
    }
    const bool isMasked = masked_;
    libraryRequests_->fetchLibraryMedia(category, offset, true, isImage_, isMasked, isVideo_,
                                        [this, alive, offset, isMasked](Response<std::vector<Video>> response) {
                                            if (alive.expired()) return;
                                            handlePage(response, offset, isMasked);
                                        });
}

// Offset 0 replaces the list, a later offset appends to it. With 20 items held and 7 arriving at
// offset 20, the list grows to 27 and onInsert gets 20, the index of the first new item.
void VideoLibraryPickerModel::handlePage(const Response<std::vector<Video>>& response, int offset, bool isMasked) {
    isLoading_ = false;
    if (const auto* error = response.result.error()) {
        // paging.offset is left alone, so the next try asks for the same page again.
        paging.isLoadMoreInProgress = false;
        if (onError) onError(*error);
        return;
    }
    const auto& page = *response.result.value();
    if (offset == 0) {
        totalVideos_ = page;
    } else {
        totalVideos_.insert(totalVideos_.end(), page.begin(), page.end());
    }
    // The masked list comes whole in one answer.
    paging.hasMoreRows = !isMasked && paging.pageHasMore(static_cast<int>(page.size()));
    // The adoption stands before the onHeader test, so the category is adopted even when nobody
    // listens.
    if (isMasked && adoptDefaultCategory() && onHeader) {
        onHeader();
    }
    const int count = static_cast<int>(totalVideos_.size());
    if (offset == 0) {
        paging.offset = count;
        paging.isLoadMoreInProgress = false;
        if (totalVideos_.empty()) {
            if (onEmpty) onEmpty();
        } else if (onReload) {
            onReload();
        }
        return;
    }
    // The old end of the list, read before finishLoadMore is given the new count.
    const int first = paging.offset;
    paging.finishLoadMore(count);
    // An empty later page adds nothing to insert (20 held, still 20), so the view reloads instead.
    if (first >= count) {
        if (onReload) onReload();
    } else if (onInsert) {
        onInsert(first);
    }
}

void VideoLibraryPickerModel::fetchCategories() {
    categoryRequests_->cancelAllRequests();
    std::weak_ptr<bool> alive = alive_;
    categoryRequests_->request(rawValue(APIPath::videoCategory), RequestMethod::GET,
                               NetworkRequestManager::defaultParameters(), Dictionary::object(),
                               RequestEncoding::form(), false, [this, alive](Response<Dictionary> response) {
                                   if (alive.expired()) return;
                                   const auto parsed = VideoLibraryRequestManager::parseCategories(response);
                                   if (const auto* error = parsed.result.error()) {
                                       if (onError) onError(*error);
                                       return;
                                   }
                                   // Rebuilt from the all-videos entry each time, so repeated
                                   // fetches don't pile up duplicates.
                                   categories_ = {allVideosCategory()};
                                   const auto& received = *parsed.result.value();
                                   categories_.insert(categories_.end(), received.begin(), received.end());
                                   // The masked page and the categories may arrive in either
                                   // order. Both handlers try the adoption, and the one that comes
                                   // second finds what it needs.
                                   if (masked_) adoptDefaultCategory();
                                   if (onHeader) onHeader();
                               });
}

// The default id is text, so ids are compared as text: 42 matches "42". A success happens once per
// model, so later refreshes don't move the category again; when the id is empty or not in the list
// the flag stays false and the next answer tries again.
bool VideoLibraryPickerModel::adoptDefaultCategory() {
    const std::string defaultID = VideoLibraryRequestManager::defaultCategoryID();
    if (adoptedDefaultCategory_ || defaultID.empty()) return false;
    for (const auto& category : categories_) {
        if (category.id && std::to_string(*category.id) == defaultID) {
            currentCategory_ = category;
            adoptedDefaultCategory_ = true;
            return true;
        }
    }
    return false;
}

std::vector<Category> VideoLibraryPickerModel::namedCategories() const {
    std::vector<Category> named;
    std::copy_if(categories_.begin(), categories_.end(), std::back_inserter(named),
                 [](const Category& c) { return c.name.has_value(); });
    return named;
}

// Rows count named categories only: with "All", an unnamed one and "Sports", the last is row 1
// though its index in categories_ is 2. The match is by name, the first one wins, and no match
// gives row 0.
int VideoLibraryPickerModel::currentCategoryRow() const {
    const auto named = namedCategories();
    for (std::size_t row = 0; row < named.size(); ++row) {
        if (named[row].name == currentCategory_.name) return static_cast<int>(row);
    }
    return 0;
}

void VideoLibraryPickerModel::selectCategory(const Category& category) {
    // Cleared before the refresh, because fetchPage would otherwise ask for the masked list again.
    masked_ = false;
    currentCategory_ = category;
    if (onHeader) onHeader();
    emptyListAndRefresh();
}

// Shows the empty list before asking, so old items don't stand under a new category or search
// while the answer is on its way. refreshList alone keeps them until then.
void VideoLibraryPickerModel::emptyListAndRefresh() {
    totalVideos_.clear();
    if (onReload) onReload();
    refreshList();
}

void VideoLibraryPickerModel::searchTextChanged(const std::string& text) {
    isSearchList_ = true;
    if (text == searchText_) {
        // Back to the text of the last search: nothing new to ask, and no search pending.
        clock_->cancelScheduled();
        return;
    }
    // runSearch reads this when the clock fires, not when it is set, so it searches the latest
    // text typed.
    pendingText_ = text;
    std::weak_ptr<bool> alive = alive_;
    clock_->schedule(searchDelay, [this, alive] {
        if (!alive.expired()) runSearch();
    });
}

void VideoLibraryPickerModel::runSearch() {
    if (pendingText_.empty()) {
        searchFieldCleared();
        return;
    }
    // Set before the refresh, since fetchPage sends searchText_.
    searchText_ = pendingText_;
    emptyListAndRefresh();
}

void VideoLibraryPickerModel::searchFieldCleared() {
    clock_->cancelScheduled();
    // With the flag off, refreshList fetches the categories again and fetchPage returns to the
    // library listing.
    isSearchList_ = false;
    refreshList();
}

// Choosing videos sets only isVideo_, images only isImage_, and all types neither. The categories
// are not fetched again, and the old items stay until the first page answers.
void VideoLibraryPickerModel::applyFilter(MediaContentType type) {
    contentType_ = type;
    isImage_ = type == MediaContentType::images;
    isVideo_ = type == MediaContentType::videos;
    masked_ = false;
    showsFilterBar_ = false;
    libraryRequests_->cancelAllRequests();
    paging.reset();
    if (onRefresh) onRefresh();
    fetchPage();
}

std::optional<LibraryPick> VideoLibraryPickerModel::selectItem(int index) {
    if (index < 0 || index >= static_cast<int>(totalVideos_.size())) {
        return std::nullopt;
    }
    const Video& item = totalVideos_[static_cast<std::size_t>(index)];
    if (mode == Mode::virtualBackground) {
        // An item without an id counts as 0, here and in highlightedIndex, so the two agree.
        choice_ = item.id.value_or(0);
        return std::nullopt;
    }
    LibraryPick pick;
    pick.isImage = item.isImage;
    pick.address = (item.isImage ? item.thumbnailURL : item.preview_video_url).value_or("");
    pick.item = item;
    pick.assetType = item.asset_type.value_or(0);
    return pick;
}

// Looked up by id on each call, because paging, a search or a refresh can move the chosen item or
// drop it from the list.
std::optional<int> VideoLibraryPickerModel::highlightedIndex() const {
    if (!choice_) return std::nullopt;
    for (std::size_t i = 0; i < totalVideos_.size(); ++i) {
        if (totalVideos_[i].id.value_or(0) == *choice_) return static_cast<int>(i);
    }
    return std::nullopt;
}

void VideoLibraryPickerModel::pickFromSearch(const LibrariesArray& item) {
    choice_ = item.id.value_or(0);
    apply();
}

// virtualassetId must be set before this call, as it is sent along with the choice.
VideoLibraryPickerModel::ApplyOutcome VideoLibraryPickerModel::apply() {
    if (!choice_) return ApplyOutcome::nothingChosen;
    if (isApplying_) return ApplyOutcome::alreadySending;
    isApplying_ = true;
    // Kept for the answer, so onApplied reports the background that was sent even if another is
    // chosen meanwhile.
    const std::int64_t background = *choice_;
    std::weak_ptr<bool> alive = alive_;
    applyRequests_->applyVirtualBackground(virtualassetId, background,
                                           [this, alive, background](Response<VBGsetupModel> response) {
                                               if (alive.expired()) return;
                                               // Cleared before the callbacks, so that one of them
                                               // may call apply again.
                                               isApplying_ = false;
                                               if (const auto* error = response.result.error()) {
                                                   if (onApplyFailed) onApplyFailed(*error);
                                                   return;
                                               }
                                               const auto& answer = *response.result.value();
                                               // A request can succeed and still bring an answer
                                               // that is not done; that is reported as a failure
                                               // with a general error.
                                               if (!answer.isDone()) {
                                                   if (onApplyFailed) onApplyFailed(OVError::somethingWentWrong());
                                                   return;
                                               }
                                               if (onApplied) onApplied(answer, background);
                                           });
    return ApplyOutcome::sent;
}

} // namespace ov
