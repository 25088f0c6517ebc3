/*
 * Follows paging from the bare scroll arithmetic up to a list in a window, then covers scroll
 * reporting and the picker built on rows. PagingState decides when the next page is due; the list
 * asks through loadNextPage, and the test answers later with deliver, which inserts the tiles and
 * closes the request. Because nothing arrives by itself, a test can look at the state while a
 * request is open. The picker tests check sizes, the check mark and what a click reports.
 */
#include "foundation/controls/CollectionViewControllers.h"
#include "foundation/controls/ListPickerViewController.h"

#include "Gallery.h"
#include "platform/ui/ImageAssets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace ov {
namespace {

using namespace std::chrono_literals;

TEST(PagingState, AsksOncePerPageEndAndOnlyPastTenPoints) {
    PagingState paging;
    paging.paginationLimit = 20;
    paging.hasMoreRows = true;
    // Content 1000 high, visible area 400 high, no inset.
    struct Case {
        qreal y;
        bool asks;
    };
    // The pull is y plus the visible height minus the content height: 610 + 400 - 1000 = 10 is not
    // enough, 610.5 gives 10.5 and asks. Each case works on a copy, because a call that asks also
    // marks the state as loading.
    for (const Case& c : {Case{600, false}, Case{610, false}, Case{610.5, true}}) {
        PagingState p = paging;
        EXPECT_EQ(p.shouldLoadMore(c.y, 400, 0, 1000), c.asks) << c.y;
    }
    // Here the pull is 15, less the inset of 10, which leaves 5.
    EXPECT_FALSE(paging.shouldLoadMore(615, 400, 10, 1000)); // the bottom inset counts against the pull
    EXPECT_TRUE(paging.shouldLoadMore(640, 400, 0, 1000));
    EXPECT_TRUE(paging.isLoadMoreInProgress);
    EXPECT_FALSE(paging.shouldLoadMore(660, 400, 0, 1000)); // still loading
    paging.finishLoadMore(20);
    EXPECT_EQ(paging.offset, 20);
    // The position is the one that asked before; it may ask again only because the finished load
    // cleared the progress flag.
    EXPECT_TRUE(paging.shouldLoadMore(640, 400, 0, 1000));

    EXPECT_TRUE(paging.pageHasMore(20));
    EXPECT_FALSE(paging.pageHasMore(19)); // a short page ends paging
    // With no limit set there is no page size to measure against, so even 50 rows don't promise
    // more.
    paging.paginationLimit.reset();
    EXPECT_FALSE(paging.pageHasMore(50));
    paging.hasMoreRows = false;
    // Cleared by hand so that only hasMoreRows can be what holds back this very deep pull.
    paging.isLoadMoreInProgress = false;
    EXPECT_FALSE(paging.shouldLoadMore(5000, 400, 0, 1000));
}

// A list of numbered tiles whose pages arrive when the test says so.
class PagingTileList : public PaginatedCollectionViewController {
public:
    using PaginatedCollectionViewController::PaginatedCollectionViewController;
    QVariantList tiles;
    std::vector<int> requests; // the offsets asked for

    std::optional<QVariantList> items() const override { return tiles; }
    // Only records the offset. The load stays open until the test calls deliver.
    void loadNextPage() override { requests.push_back(paging.offset); }
    int numberOfItems(CollectionView&) override { return int(tiles.size()); }
    QWidget* makeItem(CollectionView&, int index) override {
        auto* tile = new QLabel(QString::number(index));
        tile->setAlignment(Qt::AlignCenter);
        tile->setStyleSheet("background: #f4f4f4");
        return tile;
    }
    // A page of `count` tiles arrives.
    void deliver(int count) {
        // Set before the tiles go in, because the footer's size depends on it: a layout made
        // during the insertion must already know whether more rows follow.
        paging.hasMoreRows = paging.pageHasMore(count);
        std::set<int> added;
        for (int i = 0; i < count; ++i) {
            // The size before the append is the new tile's index: with 20 tiles present, the first
            // one added is 20. The tiles must be in place before insertItems, as numberOfItems
            // counts them.
            added.insert(int(tiles.size()));
            tiles.append(int(tiles.size()));
        }
        insertItems(added);
        activityIndicator()->stopAnimating();
        // Comes last and takes the new offset, not the count: a first page of 20 gives 0 + 20,
        // which is what the next request asks for.
        finishLoadMore(paging.offset + count);
    }
};

struct PagingListFixture {
    test::Stage stage{{650, 650}};
    PagingTileList* list = platform::makeView<PagingTileList>(stage.window.get());
    PagingListFixture() {
        list->paging.paginationLimit = 20;
        list->setGeometry(0, 0, 650, 400);
        stage.show();
    }
    QScrollBar* bar() { return list->scrollview()->verticalScrollBar(); }
    // The user turns the wheel down (negative) or up over the list.
    void wheel(int steps) {
        QWidget* viewport = list->scrollview()->viewport();
        for (int i = 0; i < std::abs(steps); ++i) {
            const QPointF at(100, 100);
            // An angle delta of 120 is one notch of a common wheel, and negative turns down.
            // sendEvent delivers at once, so the effects can be checked as soon as wheel returns.
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, steps < 0 ? -120 : 120), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &event);
        }
    }
    void scrollToEnd() { bar()->setValue(bar()->maximum()); }
};

TEST(PaginatedCollectionViewController, PagesAreAskedForOncePerEndAndAShortPageEndsPaging) {
    PagingListFixture f;
    f.list->refreshList();
    EXPECT_TRUE(f.list->activityIndicator()->isVisible()); // an empty list shows the spinner
    EXPECT_EQ(f.list->requests, std::vector<int>{0});
    f.list->deliver(20);
    EXPECT_EQ(f.list->footerSize(*f.list->collectionView()).height(), 80);
    EXPECT_TRUE(f.list->footerView()->activityView()->isAnimating());

    f.scrollToEnd();
    EXPECT_EQ(f.list->requests.size(), 1u); // exactly at the end asks for nothing
    f.wheel(-3);                            // pulled past the end: once, however hard
    EXPECT_EQ(f.list->requests, (std::vector<int>{0, 20}));
    // The request for offset 20 is still unanswered, so pulling again must not add another.
    f.wheel(-3);
    EXPECT_EQ(f.list->requests.size(), 2u);

    f.list->deliver(5); // a short page
    EXPECT_FALSE(f.list->paging.hasMoreRows);
    EXPECT_EQ(f.list->footerSize(*f.list->collectionView()), QSize());
    f.scrollToEnd();
    f.wheel(-5);
    EXPECT_EQ(f.list->requests.size(), 2u);
    EXPECT_EQ(f.list->collectionView()->numberOfItems(), 25);
}

TEST(PaginatedCollectionViewController, RelayoutKeepsTheScrollOffset) {
    PagingListFixture f;
    f.list->refreshList();
    f.list->deliver(20);
    f.bar()->setValue(150);
    f.list->refreshList(); // a refresh of a non-empty list leaves the spinner alone
    EXPECT_FALSE(f.list->activityIndicator()->isAnimating());
    // The refresh left the test's own tiles alone, so this page brings them to 40.
    f.list->deliver(20); // a page arrives and is inserted
    EXPECT_EQ(f.bar()->value(), 150);
    f.list->resize(500, 400); // fewer columns, taller content
    EXPECT_EQ(f.bar()->value(), 150);
    f.list->resize(650, 420);
    EXPECT_EQ(f.bar()->value(), 150);
}

TEST(PaginatedCollectionViewController, RetryFromTheEmptyStateRefreshes) {
    PagingListFixture f;
    f.list->refreshList();
    // Pretends that pages were loaded already. The retry must start over, so the second request is
    // for 0 and not for 40.
    f.list->paging.offset = 40;
    NoDataView* noData = f.list->noDataView();
    noData->configure(f.list->collectionView(), NoDataView::Button{"Retry", "Could not load the list."});
    noData->actionButtonHandler = [&](NoDataView* view) { f.list->retryFromNoDataView(view); };
    QTest::mouseClick(noData->actionButton(), Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(noData->isHidden());
    // The handler is dropped once used, so it serves a single click.
    EXPECT_FALSE(noData->actionButtonHandler);
    EXPECT_EQ(f.list->requests, (std::vector<int>{0, 0}));
}

struct Owner : QObject, ScrollViewDelegate {
    int scrolls = 0;
    void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
};

TEST(ScrollView, ReportsToItsOwnDelegateOnlyWhileItLives) {
    test::Stage stage({200, 200});
    auto* first = new ScrollView(stage.window.get());
    auto* second = new ScrollView(stage.window.get());
    for (ScrollView* s : {first, second}) {
        auto* content = new QWidget;
        // Content of 1000 in a view of 100 gives the scroll bars a range; without one,
        // setValue(50) would be clamped and nothing would scroll.
        content->resize(180, 1000);
        s->setWidget(content);
        s->resize(200, 100);
    }
    auto owner = std::make_unique<Owner>();
    first->setDelegate(owner.get());
    stage.show();
    // The second view has no delegate, so its scrolling must not reach the first view's owner.
    second->verticalScrollBar()->setValue(50);
    EXPECT_EQ(owner->scrolls, 0);
    first->verticalScrollBar()->setValue(50);
    EXPECT_EQ(owner->scrolls, 1);
    owner.reset();
    EXPECT_EQ(first->delegate(), nullptr);
    first->verticalScrollBar()->setValue(80); // nobody to tell: nothing happens
    EXPECT_TRUE(first->isLiveScrolling());
    // Live scrolling isn't ended by a call; the flag has to fall by itself some time after the
    // last movement.
    ASSERT_TRUE(test::waitUntil([&] { return !first->isLiveScrolling(); }, 2s));
}

std::vector<ListPickerItem> pickerItems(int count) {
    std::vector<ListPickerItem> items;
    for (int i = 0; i < count; ++i) items.push_back({QString("Category %1").arg(i), std::nullopt, {}});
    return items;
}

TEST(ListPickerViewController, HeightsFollowTheItems) {
    EXPECT_EQ(ListPickerViewController::getViewControllerHeightWithNumberOfItems(2.5), 125);
    // A row counts 50: three give 150, twelve would give 600 but stop at 400, and none gives 0.
    // The picker never enters a window here, so setupView is called directly and the test deletes
    // the picker.
    for (const auto& [count, height] : {std::pair{3, 150}, std::pair{12, 400}, std::pair{0, 0}}) {
        auto* picker = new ListPickerViewController("Select a category", pickerItems(count));
        picker->setupDone = true;
        picker->setupView();
        EXPECT_EQ(picker->preferredContentSize(), QSize(350, height)) << count;
        delete picker;
    }
}

TEST(ListPickerViewController, RowsGrowForLongTitlesAndSubtitles) {
    test::Stage stage({650, 300});
    auto items = pickerItems(3);
    // Some 150 characters can't fit on one line at this width, so the row has to grow.
    items[1].title = QString("A very long category name ").repeated(6);
    items[2].subtitle = "With a subtitle";
    auto* picker = platform::makeView<ListPickerViewController>("Select a category", items, stage.window.get());
    stage.show();
    EXPECT_EQ(picker->rowHeight(0), 50);
    EXPECT_GT(picker->rowHeight(1), 50);
    EXPECT_GT(picker->rowHeight(2), 50);
    EXPECT_EQ(picker->scrollView()->geometry(), QRect(0, 30, 650, 270)); // 30 points left on top
    // The button is 20 wide and starts 30 from the right edge, which leaves a margin of 10.
    EXPECT_EQ(picker->closeButton()->geometry(), QRect(650 - 30, 10, 20, 20));
}

TEST(ListPickerViewController, PickingAndClosing) {
    // Each pass gets a fresh stage and picker, since either way of ending hides the picker.
    for (bool close : {false, true}) {
        test::Stage stage({650, 300});
        // As the library's category button does it: made, then told the current row, then shown.
        auto* picker =
            platform::makeView<ListPickerViewController>("Select a category", pickerItems(3), stage.window.get());
        picker->selectedIndex = 1;
        std::vector<int> picked;
        picker->completionHandler = [&](int row) { picked.push_back(row); };
        stage.show();
        auto* checked = picker->rows()[1]->findChild<platform::ImageView*>("mark");
        EXPECT_EQ(checked->image(), platform::namedImage("check"));
        EXPECT_NE(picker->rows()[0]->findChild<platform::ImageView*>("mark")->image(), platform::namedImage("check"));
        if (close) {
            QTest::mouseClick(picker->closeButton(), Qt::LeftButton);
            EXPECT_TRUE(picked.empty());
        } else {
            QTest::mouseClick(picker->rows()[1], Qt::LeftButton); // the checked row still reports
            EXPECT_EQ(picked, std::vector<int>{1});
            EXPECT_EQ(picker->selectedIndex, 1);
        }
        EXPECT_TRUE(picker->isHidden());
    }
}

TEST(ListPickerViewController, NoRowIsCheckedWithoutASelection) {
    test::Stage stage({650, 300});
    auto* picker =
        platform::makeView<ListPickerViewController>("Select a category", pickerItems(4), stage.window.get());
    stage.show();
    // selectedIndex is left untouched, so a default that pointed at a real row, such as 0, would
    // show up here as a check mark.
    for (QWidget* row : picker->rows()) {
        EXPECT_NE(row->findChild<platform::ImageView*>("mark")->image(), platform::namedImage("check"));
    }
}

} // namespace
} // namespace ov
