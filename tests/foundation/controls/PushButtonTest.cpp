/*
 * Drives the button classes with synthetic pointer and mouse events and checks the styled title,
 * the hover fade, the clicks sent, and where images, labels and error lines end up. Where a test
 * has a Stage, the button is created with plain new and belongs to the stage's window, which
 * deletes it as its Qt parent. The gradient test sets the geometry before awakeFromNib(), because
 * the gradient layer takes its frame from the size at that moment and keeps it.
 */
#include "foundation/controls/DesignationButton.h"
#include "foundation/controls/OVButton.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "platform/ui/ImageAssets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QSignalSpy>
#include <QTest>

namespace ov {
namespace {

using namespace std::chrono_literals;

// The attributed title is a snapshot of text, colour and font, so a plain setText() leaves it as
// it was, or absent if no update has run yet. Changing the colour rebuilds it as a side effect;
// after a change of text the caller has to ask for the rebuild.
TEST(OVButton, TitleTakesItsAttributesOnlyWhenUpdated) {
    test::Stage stage;
    auto* button = new OVButton(stage.window.get());
    button->setText("Copy link");
    EXPECT_FALSE(button->attributedTitle());
    button->setTitleColor(NSColor::accentOrange()); // runs the update
    ASSERT_TRUE(button->attributedTitle());
    EXPECT_EQ(button->attributedTitle()->text, "Copy link");
    EXPECT_EQ(button->attributedTitle()->color, NSColor::accentOrange());
    EXPECT_EQ(button->attributedTitle()->font.pixelSize(), 13);
    EXPECT_TRUE(button->attributedTitle()->font.bold());

    button->setText("Copied");
    EXPECT_EQ(button->attributedTitle()->text, "Copy link"); // old text until the update
    button->updateAttributedTitle();
    EXPECT_EQ(button->attributedTitle()->text, "Copied");
}

TEST(OVButton, HoverFadesOnlyWithATrackingAreaAndAlsoWhileDisabled) {
    for (bool tracking : {false, true}) {
        SCOPED_TRACE(tracking);
        test::Stage stage;
        auto* button = new OVButton(stage.window.get());
        button->setGeometry(20, 20, 120, 36);
        button->setCornerRadius(6);
        button->canAllowAlphaLayerAnimation = tracking;
        button->awakeFromNib();
        button->setEnabled(false);
        stage.show();
        EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
        test::sendEnter(*button);
        EXPECT_EQ(button->alphaLayerInTree(), tracking);
        // The opacity takes its end value as soon as the pointer enters, while the visible fade
        // runs as a separate named animation. Reading the opacity alone therefore does not tell
        // whether the fade is over.
        EXPECT_EQ(button->alphaLayer().opacity, tracking ? 1.0 : 0.0);
        if (tracking) {
            EXPECT_EQ(button->alphaLayer().frame, QRectF(0, 0, 120, 36));
            EXPECT_EQ(button->alphaLayer().backgroundColor, QColor::fromRgbF(0, 0, 0, 0.1f));
            ASSERT_TRUE(test::waitUntil([&] { return !button->alphaLayer().hasAnimation("fade_in_animation"); }, 2s));
            test::sendLeave(*button);
            EXPECT_EQ(button->alphaLayer().opacity, 0.0);
            EXPECT_TRUE(button->alphaLayer().hasAnimation("fade_out_animation"));
        }
    }
}

TEST(OVButton, ClickSendsItsActionOnceAndNeverWhileDisabled) {
    test::Stage stage;
    auto* button = new OVButton(stage.window.get());
    button->setGeometry(20, 20, 120, 36);
    stage.show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    // The spy keeps a running total, so 1 here means that the second click added nothing.
    EXPECT_EQ(clicks.count(), 1);
}

TEST(NSGradientButton, GradientComesOnlyFromAwakening) {
    test::Stage stage;
    auto* button = new NSGradientButton(stage.window.get());
    button->setGeometry(20, 20, 160, 40);
    EXPECT_FALSE(button->hasGradientInstalled());
    button->awakeFromNib();
    EXPECT_TRUE(button->hasGradientInstalled());
    EXPECT_TRUE(button->hasTrackingArea());
    EXPECT_EQ(button->alphaLayerPosition, 1u);
    EXPECT_EQ(button->gradientLayer().frame, QRectF(0, 0, 160, 40));
    button->resize(200, 40); // the gradient keeps the frame it got when awakened
    EXPECT_EQ(button->gradientLayer().frame, QRectF(0, 0, 160, 40));
    const auto& colors = button->gradientLayer().gradient->colors;
    ASSERT_EQ(colors.size(), 2u);
    EXPECT_EQ(colors[0], NSColor::orangeLeft());
    EXPECT_EQ(colors[1], NSColor::orangeRight());
}

TEST(DesignationButton, LabelImageAndErrorLineArePlacedByTheirMargins) {
    test::Stage stage({300, 100});
    auto* button = new DesignationButton(stage.window.get());
    button->setGeometry(20, 20, 200, 36);
    button->label()->setText("All categories");
    button->imageView1()->setImage(platform::namedImage("dropdownarrow"));
    button->showError("Pick a category");
    stage.show();
    const QRect image = button->imageView1()->geometry();
    EXPECT_EQ(image.size(), QSize(10, 6));
    // QRect::right() is the last column inside, hence the 1. The 10 wide image covers columns 180
    // to 189 of 200, so 200 - 189 - 1 = 10, and the label runs from 10 up to 170.
    EXPECT_EQ(200 - image.right() - 1, 10); // ends 10 points before the trailing edge
    EXPECT_EQ(button->label()->geometry().left(), 10);
    EXPECT_EQ(button->label()->geometry().right() + 1, image.left() - 10);
    EXPECT_EQ(button->errorLabel()->parentWidget(), stage.window.get()); // hangs outside the button
    EXPECT_EQ(button->errorLabel()->geometry().top(), 20 + 36 + 2);
    EXPECT_EQ(button->errorLabel()->geometry().left(), 20);
    EXPECT_TRUE(button->text().isEmpty());
    // The error label is a child of the window, so Qt does not move it along with the button; the
    // button has to place it again, here at 10 + 36 + 2 = 48.
    button->move(30, 10);
    EXPECT_EQ(button->errorLabel()->geometry().topLeft(), QPoint(30, 10 + 36 + 2));
}

TEST(NSButtonWithImageSpacing, ContentIsInsetByThePaddings) {
    NSButtonWithImageSpacing button;
    button.resize(100, 40);
    button.setHorizontalImagePadding(4);
    button.setVerticalImagePadding(2);
    // Each padding counts on both sides: 100 - 2 x 4 = 92 and 40 - 2 x 2 = 36. The button's own
    // size stays as it was.
    EXPECT_EQ(button.contentRect(), QRectF(4, 2, 92, 36));
    EXPECT_EQ(button.rect(), QRect(0, 0, 100, 40));
}

} // namespace
} // namespace ov
