#pragma once

#include "backend/MediaLibraryRecords.h"
#include "backend/Video.h"
#include "foundation/controls/CollectionViewControllers.h"
#include "library/VideoLibraryViewModel.h"
#include "platform/ui/View.h"

#include <QSize>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace ov {

class ActivityIndicator;
class CollectionView;
class ImageManager;
class NSLabel;
class ShimmerView;
namespace platform {
class ImageView;
}

// The flow layout of the media and template grids: `defaultRowCount` items per row, each
// `defaultHeight` high, `spacing` between items, between rows and around the section. The width
// of an item follows the grid's width.
struct VideoLibraryGridLayout {
    int defaultRowCount = 2;
    int defaultHeight = 150;
    int spacing = 10;

    // The item size for a grid `width` points wide: (width − (spacing × (rows − 1) + left and
    // right insets)) ÷ `defaultRowCount`, rounded down, by `defaultHeight`.
    QSize itemSize(int width) const;
    // Gives the collection view these spacings and insets, and item sizes that follow its width.
    // Its relayouts keep the scroll offset where it is.
    void install(CollectionView& collectionView) const;
};

// What one grid item shows, from a video of the library or a background-search item.
struct LibraryItemContent {
    std::string title;    // the name, or "New Recording"
    std::string subtitle; // "<count> plays" (no singular)
    std::optional<std::string> thumbnailURL;
    std::optional<std::string> duration; // as the back end formats it

    static LibraryItemContent from(const Video& video);
    static LibraryItemContent from(const LibrariesArray& item);
};

// A video of a grid: thumbnail with a play icon and the duration strip, title and play count,
// or a shimmering placeholder while its entry loads. Make it with makeView.
class VideoLibraryCollectionViewCell : public platform::View {
    Q_OBJECT
public:
    static constexpr int playIconHeight = 44;
    static constexpr QSize durationStripSize{65, 15};
    // The thumbnail's margins inside the item (the layout margins).
    static constexpr int layoutMargin = 8;

    explicit VideoLibraryCollectionViewCell(QWidget* parent = nullptr);
    void setupView() override;

    // Loads thumbnails; the shared one unless a test gives its own.
    ImageManager* imageManager = nullptr;

    void configureWithVideo(const Video& video, bool isLoading);
    void configureWithLibraryItem(const LibrariesArray& item, bool isLoading);
    // Cancels the thumbnail's load, stops the shimmer and clears the picture.
    void prepareForReuse();

    platform::ImageView* previewImage() const { return previewImage_; }
    ShimmerView* previewShimmerView() const { return previewShimmerView_; }
    NSLabel* title1() const { return title1_; }
    NSLabel* subtitle() const { return subtitle_; }
    platform::ImageView* playIcon();
    NSLabel* durationLabel();
    platform::View* gradientDurationBackground() const { return gradientDurationBackground_; }
    ActivityIndicator* loadingIndicator() const { return loadingIndicator_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void configure(const LibraryItemContent& content, bool isLoading);
    void thumbnailLoaded(const std::optional<std::string>& duration);
    void layoutContent();

    platform::ImageView* previewImage_ = nullptr;
    ShimmerView* previewShimmerView_ = nullptr;
    NSLabel* title1_ = nullptr;
    NSLabel* subtitle_ = nullptr;
    platform::ImageView* playIcon_ = nullptr;
    NSLabel* durationLabel_ = nullptr;
    platform::View* gradientDurationBackground_ = nullptr;
    ActivityIndicator* loadingIndicator_ = nullptr;
};

// An image of a grid: its thumbnail and title. Make it with makeView.
class ImageLibraryCollectionViewCell : public platform::View {
    Q_OBJECT
public:
    explicit ImageLibraryCollectionViewCell(QWidget* parent = nullptr);
    void setupView() override;

    ImageManager* imageManager = nullptr;

    void configureWithVideo(const Video& video);
    void configureWithLibraryItem(const LibrariesArray& item);
    void prepareForReuse();

    platform::ImageView* previewImage() const { return previewImage_; }
    NSLabel* title1() const { return title1_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void configure(const LibraryItemContent& content);
    void layoutContent();

    platform::ImageView* previewImage_ = nullptr;
    NSLabel* title1_ = nullptr;
};

// A library as a grid of two items per row, 20 items a page: shimmering placeholders while the
// first page of an empty list loads, the next page when the user pulls past the end, the empty
// and error states (with "Retry"). The listing is `viewModel().currentCategory`; a subclass (the
// media library picker) may list something else through `fetchPage` and dress the items. Make
// it with makeView.
class VideoLibraryGridController : public PaginatedCollectionViewController {
    Q_OBJECT
public:
    static constexpr int pageSize = 20;
    static constexpr int placeholderCount = 6;

    using FetchPage = std::function<void(const Category& category, int offset,
                                         std::function<void(Response<std::vector<Video>>)> completion)>;

    explicit VideoLibraryGridController(QWidget* parent = nullptr, VideoLibraryGridLayout layout = {});
    ~VideoLibraryGridController() override;
    void setupView() override;

    // How a page is asked for; by default the user's own library through the view model's
    // client ("video/all_videos/<offset>", or the category's videos).
    FetchPage fetchPage;
    // A click on an item that has loaded.
    std::function<void(const Video& video)> didSelectVideo;
    ImageManager* imageManager = nullptr;

    VideoLibraryViewModel& viewModel() { return viewModel_; }
    const VideoLibraryViewModel& viewModel() const { return viewModel_; }
    const VideoLibraryGridLayout& layout() const { return layout_; }
    bool showsPlaceholders() const { return showsPlaceholders_; }
    // A page has been asked for and its answer has not been shown yet.
    bool isLoading() const { return isLoading_; }

    // Lists another category from its first page.
    void showCategory(const Category& category);
    // Empties the list (the grid shows no item until the next page).
    void emptyList();

    std::optional<QVariantList> items() const override;
    // Asks for the first page again; the items shown stay until it arrives (placeholders when
    // there are none). An answer to an earlier request is dropped.
    void refreshList() override;
    void loadNextPage() override;
    void showEmptyState() override;
    int numberOfItems(CollectionView&) override;
    QWidget* makeItem(CollectionView&, int index) override;

protected:
    // How an entry is shown: as a picture (its thumbnail and title) or as a clip. By default the
    // record's own `isImage`.
    virtual bool showsAsImage(const Video& video) const { return video.isImage; }
    // Each item made for a loaded entry passes here before it is shown.
    virtual void itemMade(QWidget& /*item*/, const Video& /*video*/, int /*index*/) {}
    // The listing comes whole in one answer: no further page is asked for.
    virtual bool listsWholeInOneAnswer() const { return false; }
    // A request failed: the error view with "Retry", which asks again for the page that failed.
    virtual void showError(const OVError& error);
    // A page has been shown.
    virtual void didShowPage() {}

private:
    void pageArrived(const std::vector<Video>& page);
    void loadFailed(const OVError& error);

    VideoLibraryViewModel viewModel_;
    VideoLibraryGridLayout layout_;
    bool showsPlaceholders_ = false;
    bool isLoading_ = false;
    int requestedOffset_ = 0;
    bool requestedWhole_ = false;
    // Counts the refreshes: only answers to the newest listing count.
    std::uint64_t listing_ = 0;
};

} // namespace ov
