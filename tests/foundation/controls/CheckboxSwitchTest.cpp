/*
 * Checks a check box and a sliding switch through the geometry, images, colours and layer values
 * they expose, without comparing rendered pixels. Two fixtures place one control at a fixed spot
 * on a test window and show it, so a test begins with a fresh, laid-out control. The tests then
 * change its state through setters or mouse events and read the result back. The switch can
 * animate, so its tests wait up to two seconds for the movement to end before they rely on the
 * knob's resting frame.
 */
#include "foundation/controls/Checkbox.h"
#include "foundation/controls/SwitchView.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTest>

#include <numbers>

namespace ov {
namespace {

using namespace std::chrono_literals;

// `stage` has to stay the first member: `box` is initialised from `stage.window`, and members are
// initialised in the order they are declared.
struct CheckboxFixture {
    test::Stage stage;
    Checkbox* box = platform::makeView<Checkbox>(stage.window.get());
    CheckboxFixture() {
        box->setGeometry(20, 20, 200, 17);
        box->setText("Show timer");
        stage.show();
    }
    QColor labelColor() { return box->label()->palette().color(QPalette::WindowText); }
};

TEST(Checkbox, SizesFollowItsHeightAndText) {
    CheckboxFixture f;
    const qreal text = Tessakit::sizeWithFont("Show timer", f.box->label()->font()).width();
    // The width is the 17 wide box, a gap of 8 and the text, cut to a whole number: a text of 61.6
    // gives int(86.6) = 86.
    EXPECT_EQ(f.box->sizeHint(), QSize(int(17 + 8 + text), 17));
    f.box->setText("");
    // An empty text keeps the gap: 17 + 8 + 0 = 25.
    EXPECT_EQ(f.box->sizeHint(), QSize(25, 17));
    EXPECT_EQ(f.box->imageViewContainerView()->geometry(), QRect(0, 0, 17, 17));
    EXPECT_EQ(f.box->label()->geometry().left(), 17 + 8);
    EXPECT_EQ(f.box->label()->height(), 17);
    EXPECT_EQ(f.box->imageViewContainerView()->layer()->borderWidth, 1.5);
    EXPECT_EQ(f.box->imageViewContainerView()->layer()->cornerRadius, 2);
}

TEST(Checkbox, FourLooksFromSelectedAndEnabled) {
    // One row of input and expected look. `fullOpacity` goes into the control's `isDisabled`
    // field, which is separate from the enabled state.
    struct Case {
        bool selected;
        bool enabled;
        bool fullOpacity;
        bool mark;
        qreal labelAlpha;
    };
    // The last two rows differ in `fullOpacity` alone: it lifts the label of a disabled, selected
    // box from 0.4 to 1.0, while the mark shows in both.
    for (const Case& c : {Case{false, true, false, false, 1.0}, Case{true, true, false, true, 1.0},
                          Case{false, false, false, false, 0.4}, Case{true, false, false, true, 0.4},
                          Case{true, false, true, true, 1.0}}) {
        SCOPED_TRACE(testing::Message() << c.selected << c.enabled << c.fullOpacity);
        CheckboxFixture f;
        // Written before the two setters, so that the updates they make already see the flag.
        f.box->isDisabled = c.fullOpacity;
        f.box->setIsSelected(c.selected);
        f.box->setIsEnabled(c.enabled);
        EXPECT_EQ(!f.box->imageView()->image().isNull(), c.mark);
        if (c.mark) {
            EXPECT_EQ(f.box->imageView()->image(), c.enabled ? f.box->checkmarkImage : f.box->disableCheckMarkImage());
        }
        EXPECT_NEAR(f.labelColor().alphaF(), c.labelAlpha, 0.01);
        EXPECT_EQ(f.box->cursor().shape(), c.enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    }
}

TEST(Checkbox, DisabledMarkKeepsTheAlphaItWasMadeWith) {
    CheckboxFixture f;
    f.box->isDisabled = true;
    // The first request is made with the flag on. The second comes after the flag is cleared and
    // must still give an equal picture, so the flag counts at the first request.
    const QImage full = f.box->disableCheckMarkImage();
    f.box->isDisabled = false;
    EXPECT_EQ(f.box->disableCheckMarkImage(), full);
}

TEST(Checkbox, ClickTogglesOnlyWhileEnabled) {
    CheckboxFixture f;
    int clicks = 0;
    QObject::connect(f.box, &BaseNSControl::clicked, [&] { ++clicks; });
    QTest::mouseClick(f.box, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_TRUE(f.box->isSelected());
    EXPECT_EQ(f.box->imageView()->image(), f.box->checkmarkImage);
    f.box->setIsEnabled(false);
    QTest::mouseClick(f.box, Qt::LeftButton, {}, QPoint(8, 8));
    // Still selected from the first click; a second toggle would have made this false.
    EXPECT_TRUE(f.box->isSelected());
    EXPECT_EQ(clicks, 1);
}

struct SwitchFixture {
    test::Stage stage{{120, 60}};
    SwitchView* toggle = platform::makeView<SwitchView>(stage.window.get());
    SwitchFixture() {
        toggle->setGeometry(20, 15, 50, 30);
        stage.show();
    }
    QRect knob() { return toggle->toggleCircleView()->geometry(); }
};

TEST(SwitchView, OneShotAnimationFlag) {
    SwitchFixture f;
    // The track is 36 wide and centred, so it starts at (50 - 36) / 2 = 7; the knob of 20 is
    // centred in the height: (30 - 20) / 2 = 5.
    EXPECT_EQ(f.knob(), QRect(7, 5, 20, 20)); // off: at the track's left end
    f.toggle->isAnimated = false;
    f.toggle->setIsSelected(true); // immediate
    EXPECT_FALSE(f.toggle->isToggleAnimating());
    // The right end: 7 + 36 - 20 = 23.
    EXPECT_EQ(f.knob(), QRect(23, 5, 20, 20));
    EXPECT_TRUE(f.toggle->isAnimated); // the flag is set again after the change

    f.toggle->setIsSelected(false); // animates
    EXPECT_TRUE(f.toggle->isToggleAnimating());
    // The layer's own value is final at once, even while the animation still runs.
    EXPECT_EQ(f.toggle->toggleCircleView()->layer()->rotation, 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return !f.toggle->isToggleAnimating(); }, 2s));
    EXPECT_EQ(f.knob(), QRect(7, 5, 20, 20));
}

TEST(SwitchView, StatesLookAsTheyShouldAndSurviveARelayout) {
    SwitchFixture f;
    platform::Layer& knob = *f.toggle->toggleCircleView()->layer();
    EXPECT_EQ(knob.backgroundColor, QColor(Qt::white));
    EXPECT_EQ(f.toggle->toggleCircleView()->image(), f.toggle->switchUnSelectedImage);

    QTest::mouseClick(f.toggle, Qt::LeftButton, {}, QPoint(25, 15));
    EXPECT_TRUE(f.toggle->isSelected());
    EXPECT_EQ(knob.backgroundColor, NSColor::switchTintColor());
    EXPECT_DOUBLE_EQ(knob.rotation, -std::numbers::pi);
    EXPECT_EQ(knob.shadow.offset, QPointF(0, 3));
    EXPECT_EQ(f.toggle->toggleCircleView()->image(), f.toggle->switchSelectedImage);
    ASSERT_TRUE(test::waitUntil([&] { return !f.toggle->isToggleAnimating(); }, 2s));

    f.toggle->resize(80, 40);
    const QRectF track = f.toggle->trackFrame();
    // Centred again in the new size: (80 - 36) / 2 = 22 and (40 - 13) / 2 = 13.5. The knob then
    // belongs at 22 + 36 - 20 = 38.
    EXPECT_EQ(track, QRectF(22, 13.5, 36, 13));
    EXPECT_EQ(f.knob(), QRect(38, 10, 20, 20)); // the right end of the track
}

} // namespace
} // namespace ov
