/*
 * Runs a scrolling grid that loads its list page by page. A scroll reaches scrollViewDidScroll,
 * PagingState lets one request through, and loadNextPage is left to the subclass; finishLoadMore
 * then stores the new offset and allows the next request. The grid asks for the footer at each
 * layout, so the footer and its spinner follow hasMoreRows only when the grid is laid out again.
 * Before that, layoutContent fits the scroll view, the grid and the activity indicator to the
 * current size.
 */
#include "foundation/controls/CollectionViewControllers.h"

#include "Tessakit/ViewHelpers.h"
#include "foundation/WindowSizes.h"
#include "platform/ui/Geometry.h"

#include <QEvent>
#include <QScrollBar>

namespace ov {

// PagingState

bool PagingState::shouldLoadMore(qreal y, qreal h, qreal b, qreal contentHeight) {
    if (!hasMoreRows || isLoadMoreInProgress) {
        return false;
    }
    // With content 1000 high, 400 visible and no inset, y = 610 gives 1010 and does nothing, while
    // 611 starts a load.
    if (y + h - b > contentHeight + 10) {
        // Set before returning, so further scroll calls during the same pull are refused by the
        // check above.
        isLoadMoreInProgress = true;
        return true;
    }
    return false;
}

void PagingState::finishLoadMore(int newOffset) {
    // hasMoreRows is left as it is: while it is false, shouldLoadMore goes on refusing even though
    // no load is running.
    isLoadMoreInProgress = false;
    offset = newOffset;
}

void PagingState::reset() {
    offset = 0;
    hasMoreRows = false;
    isLoadMoreInProgress = false;
}

// CollectionViewLoadMoreFooter

CollectionViewLoadMoreFooter::CollectionViewLoadMoreFooter(QWidget* parent) : platform::View(parent) {
    activityView()->show();
}

ActivityIndicator* CollectionViewLoadMoreFooter::activityView() {
    if (!activityView_) {
        activityView_ = new ActivityIndicator(this);
    }
    return activityView_;
}

void CollectionViewLoadMoreFooter::loadMoreTapped() {
    activityView()->startAnimating();
    if (loadMoreButtonTapped) {
        loadMoreButtonTapped();
    }
}

void CollectionViewLoadMoreFooter::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // Centred horizontally, 15 points above the vertical centre (y up), converted once.
    const QSize size = activityView()->sizeHint();
    // In a footer 80 high, a 20 by 20 spinner gets y = 40 + 15 - 10 = 45 and spans 45 to 65
    // upwards, which is 15 to 35 from the top once flipped.
    const QRectF yUpFrame(width() / 2.0 - size.width() / 2.0, height() / 2.0 + 15 - size.height() / 2.0, size.width(),
                          size.height());
    activityView()->setGeometry(platform::FlippedSpace(height()).convert(yUpFrame).toRect());
}

// BaseCollectionViewController

BaseCollectionViewController::BaseCollectionViewController(QWidget* parent)
    : platform::View(parent), scrollview_(new ScrollView(this)), collectionView_(platform::makeView<CollectionView>()) {
    resize(defaultContentSize.width, defaultContentSize.height);
}

void BaseCollectionViewController::setupView() {
    Q_ASSERT(items().has_value()); // a subclass gives its list before the view loads
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    scrollview_->setGeometry(rect());
    scrollview_->setWidget(collectionView_);
    scrollview_->viewport()->installEventFilter(this); // the grid follows the visible width
    activityIndicator();
    layoutContent();
}

NoDataView* BaseCollectionViewController::noDataView() {
    if (!noDataView_) {
        noDataView_ = platform::makeView<NoDataView>(this);
        noDataView_->hide();
    }
    return noDataView_;
}

ActivityIndicator* BaseCollectionViewController::activityIndicator() {
    if (!activityIndicator_) {
        activityIndicator_ = new ActivityIndicator(collectionView_);
    }
    return activityIndicator_;
}

void BaseCollectionViewController::layoutContent() {
    // The scroll view is sized first, because the grid takes its width and minimum height from the
    // viewport.
    scrollview_->setGeometry(contentFrame());
    collectionView_->relayout(scrollview_->viewport()->width(), scrollview_->viewport()->height());
    // From the top of the collection view down to 10 points above the bottom of this view.
    activityIndicator()->setGeometry(0, 0, collectionView_->width(), std::max(0, height() - 10));
}

bool BaseCollectionViewController::eventFilter(QObject* watched, QEvent* event) {
    // The viewport can change size while this view does not, for example when a scroll bar
    // appears, so its own resizes are watched too.
    if (watched == scrollview_->viewport() && event->type() == QEvent::Resize) {
        layoutContent();
    }
    return platform::View::eventFilter(watched, event);
}

void BaseCollectionViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    layoutContent();
}

// PaginatedCollectionViewController

PaginatedCollectionViewController::PaginatedCollectionViewController(QWidget* parent)
    : BaseCollectionViewController(parent),
      customNavBar_(new QWidget(this)),
      titleLabel_(platform::makeView<NSLabel>(customNavBar_)) {
    // Hides the title label inside it as well. The bar is the label's parent, so it must stay
    // declared before the label in the class.
    customNavBar_->hide();
}

void PaginatedCollectionViewController::setupView() {
    BaseCollectionViewController::setupView();
    scrollview()->setDelegate(this);
    collectionView()->isSelectable = true;
    NSView::setLayerBackgroundColor(*collectionView(), QColor(Qt::white));
    // Set after the base set-up, whose layout pass therefore has no footer to ask for. Nothing is
    // loaded here: items appear only through a later reloadData or insertItems.
    collectionView()->dataSource = this;
}

void PaginatedCollectionViewController::refreshList() {
    // Comes before loadNextPage, which starts from paging.offset. The first page is requested
    // directly, not through shouldLoadMore, and with hasMoreRows false no pull can ask for another
    // page meanwhile.
    paging.reset();
    noDataView()->actionButtonHandler = nullptr;
    noDataView()->removeFromSuperview();
    if (items() && items()->isEmpty()) {
        // The indicator shares its parent with the item views, and those added later lie above it.
        activityIndicator()->raise();
        activityIndicator()->startAnimating();
    }
    loadNextPage();
}

void PaginatedCollectionViewController::retryFromNoDataView(NoDataView* view) {
    if (view) {
        view->actionButtonHandler = nullptr;
        view->removeFromSuperview();
    }
    refreshList();
}

void PaginatedCollectionViewController::insertItems(const std::set<int>& indexes) {
    collectionView()->insertItems(indexes);
}

void PaginatedCollectionViewController::finishLoadMore(int newOffset) { paging.finishLoadMore(newOffset); }

void PaginatedCollectionViewController::scrollViewDidScroll(ScrollView& scrollView) {
    const QRectF visible = scrollView.documentVisibleRect();
    if (paging.shouldLoadMore(visible.y(), scrollView.viewport()->height(), scrollView.bottomContentInset,
                              scrollView.documentHeight())) {
        loadNextPage();
    }
}

QSize PaginatedCollectionViewController::footerSize(CollectionView& collectionView) {
    // The invalid size makes relayout hide the footer view and add no height for it.
    return paging.hasMoreRows ? QSize(collectionView.width(), footerHeight) : QSize();
}

QWidget* PaginatedCollectionViewController::footerView(CollectionView&) {
    if (!footerView_) {
        // Made without a parent; the grid's relayout adopts it on return.
        footerView_ = platform::makeView<CollectionViewLoadMoreFooter>();
    }
    ActivityIndicator* spinner = footerView_->activityView();
    // This runs at every layout pass, so the spinner is touched only when its state has to change.
    if (paging.hasMoreRows && !spinner->isAnimating()) {
        spinner->startAnimating();
    } else if (!paging.hasMoreRows && spinner->isAnimating()) {
        spinner->stopAnimating();
    }
    return footerView_;
}

} // namespace ov
