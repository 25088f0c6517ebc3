/*
 * Runs the waiting, progress, empty-state and selection controls through their state changes on a
 * stage window. Animated changes are checked twice: right after the call, when the control must
 * already report its new state or still be on its way, and again after waitUntil() has let the
 * event loop finish the animation. Sizes and positions are compared with exact numbers, so a
 * changed margin in a control shows up here. The controls belong to the stage's window or to the
 * container they are moved into.
 */
#include "foundation/controls/ActivityIndicator.h"
#include "foundation/controls/NoDataView.h"
#include "foundation/controls/PageIndicator.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "platform/ui/ImageAssets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>

namespace ov {
namespace {

using namespace std::chrono_literals;

// Being animated and being visible are separate states: stopAnimating() clears the first at once,
// but the indicator hides only when the fade-out has ended. A start during that fade must
// therefore also call off the pending hide.
TEST(ActivityIndicator, FadesInWhenStartedAndHidesOnlyAfterTheFadeOut) {
    test::Stage stage;
    auto* indicator = new ActivityIndicator(stage.window.get());
    indicator->setGeometry(20, 20, 60, 40);
    stage.show();
    EXPECT_TRUE(indicator->isHidden());
    EXPECT_EQ(indicator->sizeHint(), QSize(44, 25));

    indicator->startAnimating();
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->isAnimating());
    // Just after the start the shown opacity is still below 1, which proves that the indicator
    // fades in and does not simply appear.
    EXPECT_LT(indicator->layer()->presentationOpacity(), 1.0);
    EXPECT_TRUE(indicator->boxLayers()[0]->hasAnimation("pulse"));
    ASSERT_TRUE(test::waitUntil([&] { return indicator->layer()->presentationOpacity() == 1.0; }, 2s));

    // Stopped and started again within the fade: it stays up and pulsing.
    indicator->stopAnimating();
    EXPECT_TRUE(indicator->isVisible());
    indicator->startAnimating();
    // The pause gives a hide left over from the earlier stop time to strike; if the restart had
    // not cancelled it, the next check would find the indicator hidden.
    test::spinEventLoop(500ms);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_TRUE(indicator->boxLayers()[3]->hasAnimation("pulse"));

    indicator->stopAnimating();
    EXPECT_FALSE(indicator->isAnimating());
    EXPECT_TRUE(indicator->isVisible()); // still fading
    ASSERT_TRUE(test::waitUntil([&] { return indicator->isHidden(); }, 2s));
    EXPECT_FALSE(indicator->boxLayers()[0]->hasAnimation("pulse"));
}

TEST(ActivityIndicator, StopWithoutHidingKeepsItVisibleAndStill) {
    test::Stage stage;
    auto* indicator = new ActivityIndicator(stage.window.get());
    indicator->hidesWhenStopped = false;
    stage.show();
    indicator->startAnimating();
    // With hidesWhenStopped off there is no fade to wait for, so the pulse must be gone directly
    // after the call.
    indicator->stopAnimating();
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_FALSE(indicator->boxLayers()[1]->hasAnimation("pulse"));
}

TEST(ActivityIndicator, SizePresetsRebuildAndHide) {
    struct Case {
        ActivityIndicator::LayoutType type;
        QSize size;
        qreal boxWidth;
    };
    for (const Case& c : {Case{ActivityIndicator::LayoutType::small, {20, 15}, 2},
                          Case{ActivityIndicator::LayoutType::medium, {34, 20}, 4},
                          Case{ActivityIndicator::LayoutType::large, {44, 25}, 5}}) {
        test::Stage stage;
        auto* indicator = new ActivityIndicator(stage.window.get());
        stage.show();
        indicator->startAnimating();
        // Changing the size of a running indicator also stops it: the layers are hidden and carry
        // no pulse, so a caller who wants it to go on has to start it again.
        indicator->setSize(c.type);
        EXPECT_TRUE(indicator->isHidden());
        EXPECT_EQ(indicator->sizeHint(), c.size);
        ASSERT_EQ(indicator->boxLayers().size(), 4u);
        EXPECT_EQ(indicator->boxLayers()[3]->frame.width(), c.boxWidth);
        // The last of the four boxes ends flush with the right edge: 20 - 2 = 18, 34 - 4 = 30 and
        // 44 - 5 = 39.
        EXPECT_EQ(indicator->boxLayers()[3]->frame.x(), c.size.width() - c.boxWidth);
        EXPECT_FALSE(indicator->boxLayers()[0]->hasAnimation("pulse"));
    }
}

TEST(VideoProcessingLoader, RingGeometryAndPercentages) {
    test::Stage stage({140, 140});
    auto* loader = new VideoProcessingLoader(stage.window.get());
    loader->setGeometry(20, 20, 100, 100);
    stage.show();
    EXPECT_DOUBLE_EQ(loader->lineWidth(), 6.5);
    // A stroke is centred on its path, so the circle is inset by half the line width to stay
    // inside the view: 6.5 / 2 = 3.25 on each side, leaving 100 - 6.5 = 93.5.
    EXPECT_EQ(loader->circleRect(), QRectF(3.25, 3.25, 93.5, 93.5));

    struct Case {
        qreal progress;
        const char* percent;
    };
    // Percentages are cut off, not rounded: 0.999 gives 99 and 0.456 gives 45, so 100 is not shown
    // early. The angle brackets come from the label's markup and pin the whole number; without
    // them "0%" would also be found in "100%".
    for (const Case& c : {Case{0.999, ">99%<"}, Case{1.0, ">100%<"}, Case{0.0, ">0%<"}, Case{0.456, ">45%<"}}) {
        loader->setProgress(c.progress, false);
        EXPECT_TRUE(loader->progressLabel()->text().contains(c.percent))
            << loader->progressLabel()->text().toStdString();
        EXPECT_TRUE(loader->progressLabel()->text().contains("Completed"));
    }

    loader->setProgress(0.8, false);
    loader->setProgress(0.5, true); // a decrease redraws from empty
    // A ring shrinking from 0.8 would still read above 0.5 at this point; a value below 0.5 shows
    // that it grows again from the start.
    EXPECT_LT(loader->presentedStrokeEnd(), 0.5);
    ASSERT_TRUE(test::waitUntil([&] { return loader->presentedStrokeEnd() == 0.5; }, 2s));
}

// A list standing in for the containers the empty state covers.
struct NoDataFixture {
    // The stage has to stay the first member: members are initialised in the order they are
    // declared, and the two views below need its window as their parent.
    test::Stage stage{{420, 520}};
    platform::View* list = platform::makeView<platform::View>(stage.window.get());
    NoDataView* noData = platform::makeView<NoDataView>(stage.window.get());
    int listClicks = 0;
    NoDataFixture() {
        list->setGeometry(0, 0, 420, 520);
        stage.show();
    }
    // Returns the widgets of the current configuration in child order, leaving out the background.
    // The tests pick elements by index, so they depend on the order in which configure() adds
    // them.
    std::vector<QWidget*> elements() {
        std::vector<QWidget*> out;
        for (QObject* child : noData->children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w && w != noData->backgroundView()) out.push_back(w);
        }
        return out;
    }
};

TEST(NoDataView, ConfigureReplacesTheContentAndCoversTheContainer) {
    NoDataFixture f;
    const QImage image = platform::namedImage("Empty-state");
    f.noData->configure(f.list, NoDataView::Type1{image, "No videos!", "No matching videos"});
    EXPECT_EQ(f.elements().size(), 3u);
    auto* other = platform::makeView<platform::View>(f.stage.window.get());
    other->setGeometry(10, 10, 400, 300);
    other->show();
    f.noData->configure(other, NoDataView::Text{"Nothing here yet"});
    EXPECT_EQ(f.noData->parentWidget(), other);
    EXPECT_EQ(f.noData->geometry(), other->rect());
    // One element is left of the earlier three, so a new configuration clears the old content
    // before it adds its own.
    ASSERT_EQ(f.elements().size(), 1u);
    // Only the container is resized here; the empty state has to follow it without another
    // configure().
    other->resize(300, 200);
    EXPECT_EQ(f.noData->geometry(), QRect(0, 0, 300, 200));
    f.noData->removeFromSuperview();
    EXPECT_TRUE(f.noData->isHidden());
}

TEST(NoDataView, ButtonWidthsAndImageArea) {
    NoDataFixture f;
    f.noData->configure(f.list, NoDataView::Button{"Retry", "The list could not be loaded."});
    ASSERT_TRUE(f.noData->actionButton());
    EXPECT_EQ(f.noData->actionButton()->width(), 130);
    EXPECT_EQ(f.noData->actionButton()->height(), 40);
    // 260 is half the height of the 520 high list, so the button starts 10 below the middle.
    EXPECT_EQ(f.noData->actionButton()->y(), 260 + 10);
    EXPECT_EQ(f.noData->actionButton()->titleLabel()->text(), "RETRY");

    f.noData->configure(f.list, NoDataView::Type2{platform::namedImage("Empty-state"), "No music yet", "Retry"});
    EXPECT_EQ(f.noData->actionButton()->width(), 160);

    auto* box = platform::makeView<platform::View>(f.stage.window.get());
    box->setGeometry(0, 0, 400, 300);
    f.noData->configure(box, NoDataView::Image{platform::namedImage("Empty-state")});
    ASSERT_EQ(f.elements().size(), 1u);
    // The image keeps 25 free on every side: 400 - 50 = 350 and 300 - 50 = 250.
    EXPECT_EQ(f.elements()[0]->geometry(), QRect(25, 25, 350, 250));
}

TEST(NoDataView, TopMarginMovesOnlyTheButtonModeImage) {
    NoDataFixture f;
    f.noData->topViewMargin = -30;
    const QImage image = platform::namedImage("Empty-state");
    f.noData->configure(f.list, NoDataView::Type2{image, "Nothing", "Retry"});
    EXPECT_EQ(f.elements()[0]->y(), -30);
    f.noData->configure(f.list, NoDataView::Default{image, "Nothing"});
    // The margin of -30 is still set, yet this mode keeps its fixed 20.
    EXPECT_EQ(f.elements()[0]->y(), 20);
}

TEST(NoDataView, LongTextsWrapExceptInTextMode) {
    NoDataFixture f;
    const QString longText =
        "The recordings of your team appear here once someone shares one with you; "
        "until then there is nothing to show in this list.";
    f.noData->configure(f.list, NoDataView::Default{platform::namedImage("Empty-state"), longText});
    const int wrapped = f.elements()[1]->height();
    f.noData->configure(f.list, NoDataView::Text{longText});
    const int single = f.elements()[0]->height();
    // Two lines are already enough to pass, since the wrapped label only has to be more than one
    // and a half times as high as the single line.
    EXPECT_GT(wrapped, single * 3 / 2);
}

TEST(NoDataView, SwallowsClicksAndTheButtonReportsOnce) {
    NoDataFixture f;
    f.noData->configure(f.list, NoDataView::Button{"Retry", "Failed"});
    GradientButton* retry = f.noData->actionButton();
    QTest::mouseClick(retry, Qt::LeftButton, {}, QPoint(10, 10)); // no handler: nothing
    int calls = 0;
    NoDataView* reported = nullptr;
    // The handler is set after configure(), so the button must look it up when clicked and not
    // keep the one it found when it was built.
    f.noData->actionButtonHandler = [&](NoDataView* view) {
        ++calls;
        reported = view;
    };
    QTest::mouseClick(retry, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(reported, f.noData);

    // A click on the empty area stays with the empty state.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, {});
    QApplication::sendEvent(f.noData, &press);
    // Qt passes an ignored mouse event on to the parent widget, so accepting the press is what
    // keeps it from reaching the covered container.
    EXPECT_TRUE(press.isAccepted());
}

TEST(PageIndicator, DotsAndTheSlidingSelection) {
    test::Stage stage({120, 40});
    auto* indicator = platform::makeView<PageIndicator>(stage.window.get());
    indicator->setItemCount(3);
    // 55 is room for three dots of 11 with gaps of 11 between them.
    EXPECT_EQ(indicator->sizeHint(), QSize(55, 11));
    indicator->setGeometry(20, 10, 55, 11);
    stage.show();
    ASSERT_EQ(indicator->dots().size(), 3u);
    EXPECT_EQ(indicator->indicatorView()->geometry(), QRect(0, 0, 11, 11));
    EXPECT_EQ(indicator->indicatorView()->fillColor, NSColor::accentOrange());
    indicator->animateSelection(2);
    EXPECT_TRUE(indicator->isSliding());
    ASSERT_TRUE(test::waitUntil([&] { return !indicator->isSliding(); }, 2s));
    // The end position is compared with the dot itself, so the marker must cover it exactly once
    // the slide is over.
    EXPECT_EQ(indicator->indicatorView()->geometry(), indicator->dots()[2]->geometry());
}

TEST(TabView, OneSelectedTabAndItsReport) {
    test::Stage stage({300, 60});
    auto* tabs = platform::makeView<TabView>(stage.window.get());
    tabs->buttonTitles = {"General", "Shortcuts"};
    // Two tabs of 113 and a gap of 20 make 246, which also puts the second tab at 113 + 20 = 133.
    // The hint needs only the titles, so it is right before setupButtons() has run.
    EXPECT_EQ(tabs->sizeHint().width(), 246);
    tabs->setGeometry(20, 10, 246, 32);
    tabs->setupButtons();
    stage.show();
    std::vector<int> reports;
    tabs->selectionIndexChanged = [&](int index) { reports.push_back(index); };
    Button* first = tabs->buttons()[0];
    Button* second = tabs->buttons()[1];
    EXPECT_EQ(tabs->selectedButton(), first);
    EXPECT_EQ(first->layer()->borderWidth, 1);
    EXPECT_EQ(first->width(), 113);
    EXPECT_EQ(second->x(), 133);
    EXPECT_EQ(second->titleLabel()->text(), "Shortcuts");

    QTest::mouseClick(first, Qt::LeftButton); // the selected tab: nothing
    EXPECT_TRUE(reports.empty());
    QTest::mouseClick(second, Qt::LeftButton);
    // Reports carry the zero-based index, and the single entry shows that one click reports once.
    EXPECT_EQ(reports, std::vector<int>{1});
    EXPECT_EQ(tabs->selectedButton(), second);
    EXPECT_EQ(first->layer()->borderWidth, 0);
    EXPECT_EQ(second->layer()->borderWidth, 1);
    EXPECT_EQ(first->textColor(), NSColor::shortcutsTabTitleUnselectedTextColor());
    EXPECT_EQ(second->textColor(), NSColor::shortcutsTabTitleSelectedTextColor());
}

} // namespace
} // namespace ov
