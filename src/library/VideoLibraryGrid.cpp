/*
 * Shows a media library as a grid that loads page by page. A request starts in refreshList or
 * loadNextPage and goes out through fetchPage; an answer that a newer request has overtaken is
 * dropped, and the others pass through the view model, whose observers lead to pageArrived or
 * loadFailed. These update the collection view, whose cells come from makeItem, built from
 * totalVideos or as placeholders while showsPlaceholders_ is set. A cell reduces its record to a
 * LibraryItemContent and loads its own thumbnail. setupView has to run before a cell is
 * configured, since it makes the subviews.
 */
#include "library/VideoLibraryGrid.h"

#include "Tessakit/ViewHelpers.h"
#include "backend/VideoLibraryRequestManager.h"
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/CollectionView.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/ShimmerView.h"
#include "library/ImageManager.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"
#include "platform/ui/ImageView.h"

#include <QPointer>

#include <algorithm>

namespace ov {

namespace {

// The caller gives only the horizontal alignment; vertical centring is added here.
NSLabel* makeLabel(QWidget* parent, int pixelSize, const QColor& color, Qt::Alignment alignment) {
    auto* label = platform::makeView<NSLabel>(parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    label->setFont(font);
    setTextColor(*label, color);
    label->setAlignment(alignment | Qt::AlignVCenter);
    return label;
}

platform::ImageView* makeThumbnail(QWidget* parent) {
    auto* image = platform::makeView<platform::ImageView>(parent);
    NSView::setLayerBackgroundColor(*image, QColor(Qt::transparent));
    image->layer()->cornerRadius = 4;
    image->setImageScaling(platform::ImageScaling::axesIndependently);
    return image;
}

// A click anywhere on an item is the item's (the grid picks it).
void passClicksToTheItem(std::initializer_list<QWidget*> parts) {
    for (QWidget* part : parts) part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// The thumbnail: centred, inside the layout margins, 8 points above the title's top.
QRect thumbnailFrame(const QSize& item, int titleTop) {
    // titleTop is in the item's coordinates. For an item of 185 by 150 with its title at 117, the
    // frame starts at (8, 8) and is 185 - 16 = 169 wide and 117 - 8 - 8 = 101 high. An item too
    // small for its margins gets a size of 0, not a negative one.
    const int margin = VideoLibraryCollectionViewCell::layoutMargin;
    return QRect(margin, margin, std::max(0, item.width() - 2 * margin), std::max(0, titleTop - 8 - margin));
}

} // namespace

// --- Layout

QSize VideoLibraryGridLayout::itemSize(int width) const {
    // At least one item per row, so the division below can't be by zero. With the defaults and a
    // width of 400, used is 10 + 10 + 10 = 30 and an item is (400 - 30) / 2 = 185 wide; a width of
    // 401 gives 185 as well.
    const int rows = std::max(1, defaultRowCount);
    const int used = spacing * (rows - 1) + spacing + spacing;
    return QSize(std::max(0, (width - used) / rows), defaultHeight);
}

void VideoLibraryGridLayout::install(CollectionView& collectionView) const {
    collectionView.interitemSpacing = spacing;
    collectionView.lineSpacing = spacing;
    collectionView.sectionInset = QMargins(spacing, spacing, spacing, spacing);
    // The callback holds a copy of the layout rather than this, so it stays valid if the layout
    // object goes away before the collection view does.
    const VideoLibraryGridLayout copy = *this;
    collectionView.itemSizeForWidth = [copy](int width) { return copy.itemSize(width); };
}

// --- Item texts

LibraryItemContent LibraryItemContent::from(const Video& video) {
    return {video.name.value_or("New Recording"), std::to_string(video.numberOfTimesPlayed) + " plays",
            video.thumbnailURL, video.duration};
}

LibraryItemContent LibraryItemContent::from(const LibrariesArray& item) {
    return {item.title.value_or("New Recording"), std::to_string(item.num_played) + " plays", item.thumb,
            item.duration};
}

// --- Video item

VideoLibraryCollectionViewCell::VideoLibraryCollectionViewCell(QWidget* parent) : platform::View(parent) {}

void VideoLibraryCollectionViewCell::setupView() {
    platform::Layer& layer = NSView::ensureLayer(*this);
    layer.backgroundColor = QColor(Qt::white);
    layer.cornerRadius = 10;
    layer.borderWidth = 1;
    layer.borderColor = platform::namedColorAsset("primary_text_color");

    previewImage_ = makeThumbnail(this);
    title1_ = makeLabel(this, 12, Qt::black, Qt::AlignLeft);
    subtitle_ = makeLabel(this, 10, QColor(0, 0, 0, 128), Qt::AlignLeft);

    // The strip, like the shimmer, spinner and play icon, is a child of the thumbnail.
    // layoutContent therefore places it in the thumbnail's coordinates, and the mouse setting made
    // on the thumbnail below covers it too.
    gradientDurationBackground_ = platform::makeView<platform::View>(previewImage_);
    platform::LayerGradient gradient;
    gradient.colors = {QColor(0, 0, 0, 0), QColor(0, 0, 0, 153), QColor(0, 0, 0, 153)};
    gradient.startPoint = QPointF(0, 0.5);
    gradient.endPoint = QPointF(1, 0.5);
    NSView::ensureLayer(*gradientDurationBackground_).gradient = gradient;
    gradientDurationBackground_->hide();

    previewShimmerView_ = platform::makeView<ShimmerView>(previewImage_);
    NSView::ensureLayer(*previewShimmerView_);

    loadingIndicator_ = new ActivityIndicator(previewImage_);
    loadingIndicator_->setSize(ActivityIndicator::LayoutType::medium);
    passClicksToTheItem({previewImage_, title1_, subtitle_});
    layoutContent();
}

// Made on first use, after setupView, since its parent is the thumbnail. The field is set before
// layoutContent runs; that method reads the field instead of calling this one, so it places the
// new icon without recursion. durationLabel works the same way.
platform::ImageView* VideoLibraryCollectionViewCell::playIcon() {
    if (!playIcon_) {
        playIcon_ = platform::makeView<platform::ImageView>(previewImage_);
        playIcon_->setImage(platform::namedImage("play.fill"));
        platform::Layer& layer = NSView::ensureLayer(*playIcon_);
        layer.cornerRadius = playIconHeight / 2.0;
        layer.backgroundColor = QColor(0, 0, 0, 153);
        playIcon_->setImageScaling(platform::ImageScaling::proportionallyDown);
        playIcon_->hide();
        layoutContent();
    }
    return playIcon_;
}

NSLabel* VideoLibraryCollectionViewCell::durationLabel() {
    if (!durationLabel_) {
        durationLabel_ = makeLabel(gradientDurationBackground_, 9, Qt::white, Qt::AlignRight);
        layoutContent();
    }
    return durationLabel_;
}

void VideoLibraryCollectionViewCell::layoutContent() {
    // A resize can come before setupView has made the subviews.
    if (!previewImage_) return;
    const QSize item = size();
    // Works up from the bottom edge: at a height of 150 the subtitle starts at 135 and the title
    // at 117, and the thumbnail takes what is left above.
    const int subtitleTop = item.height() - 15;
    const int titleTop = subtitleTop - 18;
    const QRect thumbnail = thumbnailFrame(item, titleTop);
    previewImage_->setGeometry(thumbnail);
    title1_->setGeometry(thumbnail.x(), titleTop, thumbnail.width(), 18);
    subtitle_->setGeometry(thumbnail.x(), subtitleTop, thumbnail.width(), 15);
    previewShimmerView_->setGeometry(0, 0, thumbnail.width(), thumbnail.height());
    const QSize strip = durationStripSize;
    // The bottom right corner: in a thumbnail of 169 by 101, the strip of 65 by 15 starts at (104,
    // 86).
    gradientDurationBackground_->setGeometry(thumbnail.width() - strip.width(), thumbnail.height() - strip.height(),
                                             strip.width(), strip.height());
    // Ten points narrower than the strip, which keeps the right-aligned text off the edge.
    if (durationLabel_) durationLabel_->setGeometry(0, 0, strip.width() - 10, strip.height());
    if (playIcon_) {
        playIcon_->setGeometry((thumbnail.width() - playIconHeight) / 2, (thumbnail.height() - playIconHeight) / 2,
                               playIconHeight, playIconHeight);
    }
    const QSize spinner = loadingIndicator_->sizeHint();
    loadingIndicator_->setGeometry((thumbnail.width() - spinner.width()) / 2,
                                   (thumbnail.height() - spinner.height()) / 2, spinner.width(), spinner.height());
}

void VideoLibraryCollectionViewCell::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

void VideoLibraryCollectionViewCell::configureWithVideo(const Video& video, bool isLoading) {
    configure(LibraryItemContent::from(video), isLoading);
}

void VideoLibraryCollectionViewCell::configureWithLibraryItem(const LibrariesArray& item, bool isLoading) {
    configure(LibraryItemContent::from(item), isLoading);
}

void VideoLibraryCollectionViewCell::configure(const LibraryItemContent& content, bool isLoading) {
    // Qt holds back the resize event of a hidden widget until it is shown, so a cell that was just
    // made and resized is laid out here.
    layoutContent();
    title1_->setText(QString::fromStdString(content.title));
    subtitle_->setText(QString::fromStdString(content.subtitle));
    // Duration and play icon start hidden and come back only in thumbnailLoaded, so a placeholder
    // or an entry without a thumbnail URL shows neither.
    durationLabel()->clear();
    gradientDurationBackground_->hide();
    playIcon()->hide();
    if (isLoading) {
        previewShimmerView_->show();
        previewShimmerView_->startAnimating();
        return;
    }
    previewShimmerView_->stopAnimating();
    previewShimmerView_->hide();
    ImageManager& images = imageManager ? *imageManager : ImageManager::shared();
    // Ends a load still running for this image view, so that an earlier entry's picture does not
    // land on the new one.
    images.cancelLoad(previewImage_);
    if (!content.thumbnailURL) {
        previewImage_->setImage(QImage());
        return;
    }
    // Started before the load is requested: if the completion ran at once, a later start would
    // leave the spinner turning after thumbnailLoaded had stopped it.
    loadingIndicator_->startAnimating();
    // The cell may be deleted before the load ends; the guarded pointer is then null and the
    // completion does nothing. The duration is copied because content need not outlive this call.
    QPointer<VideoLibraryCollectionViewCell> self(this);
    images.loadImage(content.thumbnailURL, previewImage_, [self, duration = content.duration] {
        if (self) self->thumbnailLoaded(duration);
    });
}

void VideoLibraryCollectionViewCell::thumbnailLoaded(const std::optional<std::string>& duration) {
    loadingIndicator_->stopAnimating();
    if (duration) {
        durationLabel()->setText(QString::fromStdString(*duration));
        gradientDurationBackground_->show();
    } else {
        durationLabel()->clear();
        gradientDurationBackground_->hide();
    }
    playIcon()->show();
    previewShimmerView_->stopAnimating();
}

void VideoLibraryCollectionViewCell::prepareForReuse() {
    (imageManager ? *imageManager : ImageManager::shared()).cancelLoad(previewImage_);
    loadingIndicator_->stopAnimating();
    previewShimmerView_->stopAnimating();
    previewImage_->setImage(QImage());
}

// --- Image item

ImageLibraryCollectionViewCell::ImageLibraryCollectionViewCell(QWidget* parent) : platform::View(parent) {}

void ImageLibraryCollectionViewCell::setupView() {
    NSView::ensureLayer(*this);
    previewImage_ = makeThumbnail(this);
    title1_ = makeLabel(this, 12, Qt::black, Qt::AlignLeft);
    passClicksToTheItem({previewImage_, title1_});
}

void ImageLibraryCollectionViewCell::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

void ImageLibraryCollectionViewCell::layoutContent() {
    // The title sits 33 points above the bottom, as in the video cell, so titles and thumbnails
    // line up in a mixed grid. The lowest 15 points stay free, as an image has no subtitle.
    const int titleTop = height() - 15 - 18;
    const QRect thumbnail = thumbnailFrame(size(), titleTop);
    previewImage_->setGeometry(thumbnail);
    title1_->setGeometry(thumbnail.x(), titleTop, thumbnail.width(), 18);
}

void ImageLibraryCollectionViewCell::configureWithVideo(const Video& video) {
    configure(LibraryItemContent::from(video));
}

void ImageLibraryCollectionViewCell::configureWithLibraryItem(const LibrariesArray& item) {
    configure(LibraryItemContent::from(item));
}

void ImageLibraryCollectionViewCell::configure(const LibraryItemContent& content) {
    layoutContent();
    title1_->setText(QString::fromStdString(content.title));
    ImageManager& images = imageManager ? *imageManager : ImageManager::shared();
    images.cancelLoad(previewImage_);
    if (!content.thumbnailURL) {
        previewImage_->setImage(QImage());
        return;
    }
    images.loadImage(content.thumbnailURL, previewImage_);
}

void ImageLibraryCollectionViewCell::prepareForReuse() {
    (imageManager ? *imageManager : ImageManager::shared()).cancelLoad(previewImage_);
    previewImage_->setImage(QImage());
}

// --- Grid

VideoLibraryGridController::VideoLibraryGridController(QWidget* parent, VideoLibraryGridLayout layout)
    : PaginatedCollectionViewController(parent), layout_(layout) {
    paging.paginationLimit = pageSize;
}

VideoLibraryGridController::~VideoLibraryGridController() {
    // A delivery already queued may run after the grid is gone: it finds no observer.
    viewModel_.videosBindable->observer = nullptr;
    viewModel_.errorBindable->observer = nullptr;
    viewModel_.categoriesDidChange = nullptr;
}

void VideoLibraryGridController::setupView() {
    PaginatedCollectionViewController::setupView();
    layout_.install(*collectionView());
    collectionView()->didSelectItem = [this](int index) {
        // Placeholders have no entry behind them: six can be on screen while totalVideos is empty.
        if (showsPlaceholders_ || index < 0 || index >= int(viewModel_.totalVideos.size())) return;
        if (didSelectVideo) didSelectVideo(viewModel_.totalVideos[std::size_t(index)]);
    };
    viewModel_.videosBindable->observer = [this](const std::vector<Video>& page) { pageArrived(page); };
    viewModel_.errorBindable->observer = [this](const OVError& error) { loadFailed(error); };
    // A fetchPage set before this point, by a subclass or an owner, is kept.
    if (!fetchPage) {
        fetchPage = [this](const Category& category, int offset,
                           std::function<void(Response<std::vector<Video>>)> completion) {
            viewModel_.videosRequestManager().fetchLibraryMedia(category.id, offset, false, false, false, true,
                                                                std::move(completion));
        };
    }
}

std::optional<QVariantList> VideoLibraryGridController::items() const {
    QVariantList list;
    // The items are just positions in totalVideos; an empty list gives an empty QVariantList, not
    // nullopt.
    for (std::size_t i = 0; i < viewModel_.totalVideos.size(); ++i) list.append(QVariant::fromValue(int(i)));
    return list;
}

void VideoLibraryGridController::showCategory(const Category& category) {
    // Set before refreshList, which sends the category with its request. Emptying the list in
    // between makes refreshList show placeholders instead of the old category's items.
    viewModel_.currentCategory = category;
    emptyList();
    refreshList();
}

void VideoLibraryGridController::emptyList() {
    viewModel_.totalVideos.clear();
    collectionView()->reloadData();
}

void VideoLibraryGridController::refreshList() {
    // Makes answers still on their way stale. The offset alone can't do this: two refreshes in a
    // row both ask for the first page.
    ++listing_;
    paging.reset();
    noDataView()->actionButtonHandler = nullptr;
    noDataView()->removeFromSuperview();
    if (viewModel_.totalVideos.empty()) {
        showsPlaceholders_ = true;
        collectionView()->reloadData();
    }
    loadNextPage();
}

void VideoLibraryGridController::loadNextPage() {
    if (!fetchPage) return;
    const int offset = paging.offset;
    requestedOffset_ = offset;
    // Kept with the request, because a subclass may answer differently by the time pageArrived
    // needs it.
    requestedWhole_ = listsWholeInOneAnswer();
    isLoading_ = true;
    // Only the answer to the newest request counts (a new listing or a refresh since).
    fetchPage(viewModel_.currentCategory, offset,
              [this, alive = QPointer<VideoLibraryGridController>(this), offset,
               listing = listing_](Response<std::vector<Video>> response) {
                  // alive is tested first, since the other two tests read members of the grid.
                  if (!alive || offset != requestedOffset_ || listing != listing_) return;
                  viewModel_.handleVideosResponse(response, offset > 0);
              });
}

int VideoLibraryGridController::numberOfItems(CollectionView&) {
    return showsPlaceholders_ ? placeholderCount : int(viewModel_.totalVideos.size());
}

QWidget* VideoLibraryGridController::makeItem(CollectionView& collectionView, int index) {
    if (showsPlaceholders_) {
        auto* cell = platform::makeView<VideoLibraryCollectionViewCell>();
        // Manager and size are set before the cell is configured, because configuring picks the
        // loader and lays out from the current size. The same order holds for the two cells below.
        cell->imageManager = imageManager;
        cell->resize(collectionView.itemSize);
        cell->configureWithVideo(Video{}, true);
        return cell;
    }
    const Video& video = viewModel_.totalVideos.at(std::size_t(index));
    QWidget* item = nullptr;
    if (showsAsImage(video)) {
        auto* cell = platform::makeView<ImageLibraryCollectionViewCell>();
        cell->imageManager = imageManager;
        cell->resize(collectionView.itemSize);
        cell->configureWithVideo(video);
        item = cell;
    } else {
        auto* cell = platform::makeView<VideoLibraryCollectionViewCell>();
        cell->imageManager = imageManager;
        cell->resize(collectionView.itemSize);
        cell->configureWithVideo(video, false);
        item = cell;
    }
    // Runs once the cell is configured, so a subclass can change what it shows; placeholders
    // returned above don't come through here.
    itemMade(*item, video, index);
    return item;
}

void VideoLibraryGridController::pageArrived(const std::vector<Video>& page) {
    const int count = int(page.size());
    // The view model has already merged the page, so this total includes it.
    const int total = int(viewModel_.totalVideos.size());
    isLoading_ = false;
    paging.hasMoreRows = !requestedWhole_ && paging.pageHasMore(count);
    // Takes away the view of an earlier failure together with its "Retry" handler, before
    // showEmptyState may configure the same view again.
    noDataView()->actionButtonHandler = nullptr;
    noDataView()->removeFromSuperview();
    activityIndicator()->stopAnimating();
    // A first page replaces whatever is on screen, placeholders or the items kept during a
    // refresh, so the whole grid is reloaded. Later pages only insert their own rows, which leaves
    // the existing cells alone.
    if (showsPlaceholders_ || requestedOffset_ == 0) {
        showsPlaceholders_ = false;
        collectionView()->reloadData();
    } else if (count > 0) {
        std::set<int> rows;
        // The new entries are the last ones: with a total of 40 after a page of 20, rows 20 to 39
        // are inserted.
        for (int i = total - count; i < total; ++i) rows.insert(i);
        insertItems(rows);
    } else {
        collectionView()->relayout(collectionView()->width(), scrollview()->viewport()->height());
    }
    finishLoadMore(total);
    if (total == 0) showEmptyState();
    // Comes last, so a subclass sees the grid with its items, paging and empty state already
    // settled.
    didShowPage();
}

void VideoLibraryGridController::showEmptyState() {
    noDataView()->configure(scrollview(), NoDataView::Default{platform::namedImage("Empty-state"),
                                                              QStringLiteral("There are no videos here yet.")});
}

void VideoLibraryGridController::loadFailed(const OVError& error) {
    activityIndicator()->stopAnimating();
    isLoading_ = false;
    paging.isLoadMoreInProgress = false;
    // Without this the grid would go on showing placeholders behind the error view. Items already
    // loaded are left in place, and so is totalVideos, on which "Retry" decides.
    if (showsPlaceholders_) {
        showsPlaceholders_ = false;
        collectionView()->reloadData();
    }
    showError(error);
}

void VideoLibraryGridController::showError(const OVError& error) {
    noDataView()->configure(
        scrollview(), NoDataView::Type2{platform::namedImage(
                                            error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong"),
                                        QString::fromStdString(error.localizedDescription), QStringLiteral("Retry")});
    // "Retry" asks again for the page that failed: the first page again, or the same next page.
    noDataView()->actionButtonHandler = [this](NoDataView* view) {
        view->actionButtonHandler = nullptr;
        view->removeFromSuperview();
        // With nothing loaded, refreshList brings the placeholders back and starts a new listing.
        // Otherwise loadNextPage repeats the request at the current paging offset while the loaded
        // items stay visible.
        if (viewModel_.totalVideos.empty()) {
            refreshList();
        } else {
            loadNextPage();
        }
    };
}

} // namespace ov
