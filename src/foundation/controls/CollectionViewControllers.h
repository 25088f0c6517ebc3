#pragma once

#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/CollectionView.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/ScrollView.h"
#include "platform/ui/View.h"

#include <QVariantList>

#include <functional>
#include <optional>
#include <set>

namespace ov {

// The paging rules of a list, without a window: the next page is asked for once when the
// visible area has been pulled more than 10 points past the end of the content, and not again
// until that page is finished; a page shorter than the page size ends paging.
struct PagingState {
    std::optional<int> paginationLimit;
    int offset = 0;
    bool hasMoreRows = false;
    bool isLoadMoreInProgress = false;

    // The trigger, for the visible area's top `y`, height `h` and bottom inset `b` and the
    // content height `contentHeight`: true when a page is to be asked for (the load is then in
    // progress).
    bool shouldLoadMore(qreal y, qreal h, qreal b, qreal contentHeight);
    void finishLoadMore(int newOffset);
    // Whether a page of `count` items leaves more to load.
    bool pageHasMore(int count) const { return paginationLimit && count >= *paginationLimit; }
    void reset();
};

// The section footer of a paged list: a spinner while more rows exist.
class CollectionViewLoadMoreFooter : public platform::View {
    Q_OBJECT
public:
    explicit CollectionViewLoadMoreFooter(QWidget* parent = nullptr);

    ActivityIndicator* activityView();
    std::function<void()> loadMoreButtonTapped;
    void loadMoreTapped();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ActivityIndicator* activityView_ = nullptr;
};

// The base of the lists shown as grids: a scroll view whose document is the collection view,
// an empty-state view and an activity indicator (both made on first use). Its subclass gives
// the list it shows (`items`). Make it with makeView.
class BaseCollectionViewController : public platform::View {
    Q_OBJECT
public:
    explicit BaseCollectionViewController(QWidget* parent = nullptr);

    // The view-did-load steps.
    void setupView() override;

    ScrollView* scrollview() const { return scrollview_; }
    CollectionView* collectionView() const { return collectionView_; }
    virtual NoDataView* noDataView();
    virtual ActivityIndicator* activityIndicator();
    // The list the controller shows; nothing in the base (subclasses give theirs, empty when
    // they have no items yet).
    virtual std::optional<QVariantList> items() const { return std::nullopt; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void layoutContent();
    // Where the scroll view goes: the whole view, unless a subclass keeps bars above it.
    virtual QRect contentFrame() const { return rect(); }

private:
    ScrollView* scrollview_;
    CollectionView* collectionView_;
    NoDataView* noDataView_ = nullptr;
    ActivityIndicator* activityIndicator_ = nullptr;
};

// A grid list with paging: it notices when the user pulls past the end, asks its subclass for
// the next page (loadNextPage), keeps the offset, and shows a load-more footer with a spinner
// while more rows exist.
class PaginatedCollectionViewController : public BaseCollectionViewController,
                                          public ScrollViewDelegate,
                                          public CollectionViewDataSource {
    Q_OBJECT
public:
    static constexpr int footerHeight = 80;

    explicit PaginatedCollectionViewController(QWidget* parent = nullptr);

    void setupView() override;

    PagingState paging;
    CollectionViewLoadMoreFooter* footerView() const { return footerView_; }
    bool isSearchList = false;
    QWidget* customNavBar() const { return customNavBar_; }
    NSLabel* titleLabel() const { return titleLabel_; }

    // Starts again from offset 0 (the empty state goes; an empty list shows the spinner).
    virtual void refreshList();
    // Asks for the page that starts at `paging.offset`; the base does nothing.
    virtual void loadNextPage() {}
    // The empty state's action: hides it and refreshes the list (while the controller lives).
    void retryFromNoDataView(NoDataView* view);
    void insertItems(const std::set<int>& indexes);
    void finishLoadMore(int newOffset);
    virtual void showEmptyState() {}

    void scrollViewDidScroll(ScrollView& scrollView) override;

    int numberOfItems(CollectionView&) override { return 0; }
    QWidget* makeItem(CollectionView&, int) override { return nullptr; }
    QSize footerSize(CollectionView& collectionView) override;
    QWidget* footerView(CollectionView& collectionView) override;

private:
    CollectionViewLoadMoreFooter* footerView_ = nullptr;
    QWidget* customNavBar_;
    NSLabel* titleLabel_;
};

} // namespace ov
