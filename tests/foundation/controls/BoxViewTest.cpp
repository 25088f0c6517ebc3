/*
 * Checks the selection ring that a box grows on enter and shrinks on leave, along with its hand
 * cursor, colours and corner radii. Enter and leave events are sent straight to the box. The tests
 * then read either the layer's own border width, which takes its final value at once, or the
 * presented width, which gets there over time and so is read after waiting for the animation to
 * settle.
 */
#include "foundation/controls/BoxView.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov {
namespace {

using namespace std::chrono_literals;

// The stage is declared before the box because its window is the box's parent and must exist
// first. awakeFromNib installs the rings, without which hovering has no effect, as the last test
// shows.
struct Fixture {
    test::Stage stage;
    BoxView* box = platform::makeView<BoxView>(stage.window.get());
    Fixture() {
        box->setGeometry(20, 20, 200, 36);
        box->awakeFromNib();
        stage.show();
    }
    // The width as drawn at this moment, which lags behind selectableLayer().borderWidth while an
    // animation runs.
    qreal ring() { return box->presentedSelectionWidth(); }
    bool settled() { return !box->selectableLayer().isAnimating("borderWidth"); }
};

TEST(BoxView, EnterAndLeaveAnimateTheSelectionRing) {
    Fixture f;
    EXPECT_TRUE(f.box->ringsInstalled());
    EXPECT_EQ(f.box->unselectedLayer().borderWidth, 1.0);
    EXPECT_EQ(f.box->unselectedLayer().borderColor, NSColor::textfieldBorderColor());
    EXPECT_EQ(f.box->cursor().shape(), Qt::PointingHandCursor);
    test::sendEnter(*f.box);
    EXPECT_TRUE(f.box->selectableLayer().hasAnimation("borderSelectedAnimation"));
    test::sendEnter(*f.box); // already at the selected width: no second animation
    ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }, 2s));
    EXPECT_EQ(f.ring(), 2.0);
    // The ring is already 2 wide, so this enter starts nothing, and the finished animation is no
    // longer listed either.
    test::sendEnter(*f.box);
    EXPECT_FALSE(f.box->selectableLayer().hasAnimation("borderSelectedAnimation"));

    test::sendLeave(*f.box);
    EXPECT_TRUE(f.box->selectableLayer().hasAnimation("borderUnselectedAnimation"));
    ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }, 2s));
    EXPECT_EQ(f.ring(), 0.0);
}

TEST(BoxView, QuickEnterLeaveEndsInTheLastState) {
    Fixture f;
    test::sendEnter(*f.box);
    test::sendLeave(*f.box);
    // Leaving removes the growing animation, so the two directions never compete for the border
    // width.
    EXPECT_FALSE(f.box->selectableLayer().hasAnimation("borderSelectedAnimation"));
    test::sendEnter(*f.box);
    ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }, 2s));
    EXPECT_EQ(f.ring(), 2.0);
}

TEST(BoxView, HeldFocusSurvivesTheLeave) {
    Fixture f;
    // While this is false a leave does not shrink the ring, so the wait below ends with the width
    // still at 2.
    f.box->canRemoveFocus = false;
    f.box->animateSelectedBorder();
    test::sendLeave(*f.box);
    ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }, 2s));
    EXPECT_EQ(f.ring(), 2.0);
    f.box->canRemoveFocus = true; // releasing the latch alone keeps the ring
    EXPECT_EQ(f.box->selectableLayer().borderWidth, 2.0);
    f.box->animateUnselectedBorder();
    EXPECT_EQ(f.box->selectableLayer().borderWidth, 0.0);
}

TEST(BoxView, DisabledOrCoveredBoxShowsNoRingAndNoHand) {
    Fixture f;
    f.box->setEnabled(false);
    test::sendEnter(*f.box);
    EXPECT_EQ(f.box->selectableLayer().borderWidth, 0.0);
    EXPECT_EQ(f.box->cursor().shape(), Qt::ArrowCursor);
    f.box->setEnabled(true);
    EXPECT_EQ(f.box->cursor().shape(), Qt::PointingHandCursor);

    auto* cover = new QWidget(f.stage.window.get());
    // Covers the left 50 pixels of the 200 pixel wide box. In box coordinates (10, 10) is
    // therefore hidden, while (150, 10) is on top and shows the ring.
    cover->setGeometry(20, 20, 50, 36);
    cover->show();
    test::sendEnter(*f.box, {10, 10});
    EXPECT_TRUE(f.box->isInActive);
    EXPECT_EQ(f.box->selectableLayer().borderWidth, 0.0);
    EXPECT_EQ(f.box->cursor().shape(), Qt::ArrowCursor);
    test::sendEnter(*f.box, {150, 10});
    EXPECT_FALSE(f.box->isInActive);
    EXPECT_EQ(f.box->selectableLayer().borderWidth, 2.0);
}

TEST(BoxView, SelectedColourIsTranslucentAndRadiusSkipsTheSelectionRing) {
    Fixture f;
    EXPECT_NEAR(f.box->selectedBorderColor().alphaF(), 0.6, 0.01); // the default is kept as is
    f.box->setSelectedBorderColor(QColor(Qt::red));
    EXPECT_NEAR(f.box->selectedBorderColor().alphaF(), 0.4, 0.01);
    // rgb() leaves out the alpha, so this checks that the setter changed only the opacity, from
    // 1.0 to 0.4.
    EXPECT_EQ(f.box->selectedBorderColor().rgb(), QColor(Qt::red).rgb());

    f.box->setCornerRadius(8);
    EXPECT_EQ(f.box->unselectedLayer().cornerRadius, 8);
    EXPECT_EQ(f.box->layer()->cornerRadius, 8);
    // The selection ring keeps its own radius of 3 while the layer and the unselected ring take
    // the new 8.
    EXPECT_EQ(f.box->selectableLayer().cornerRadius, 3);
}

// The box is made without awakeFromNib, so it has its white background but ignores the enter
// event.
TEST(BoxView, BoxBuiltInCodeHasNoRingsUntilInstalled) {
    test::Stage stage;
    auto* box = platform::makeView<BoxView>(stage.window.get());
    EXPECT_FALSE(box->ringsInstalled());
    EXPECT_EQ(box->layer()->backgroundColor, QColor(Qt::white));
    test::sendEnter(*box); // no tracking area: no hover
    EXPECT_EQ(box->selectableLayer().borderWidth, 0.0);
}

} // namespace
} // namespace ov
