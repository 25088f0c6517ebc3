/*
 * Checks a push button's title, its dimming when disabled, and the dark overlay that fades in on
 * hover and deepens on a press. The fixture shows a real window and sends enter and leave events
 * directly to the button, so results do not depend on where the pointer is. Fades have two
 * readings: the overlay's opacity jumps to its target at once, while the presented opacity follows
 * over time and has to be waited for. Several tests also save screenshots on the way.
 */
#include "foundation/controls/Button.h"

#include "Screenshots.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QTest>

#include <memory>

namespace ov {
namespace {

using platform::NSTextAlignment;
using namespace std::chrono_literals;

// A button of 160 x 40 in a shown window, with hover tracking on.
struct ButtonFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    // Owned by the window through the Qt parent link, so the fixture never deletes it.
    Button* button = platform::makeView<Button>(window.get());

    explicit ButtonFixture(bool tracking = true) {
        window->resize(220, 80);
        button->setGeometry(30, 20, 160, 40);
        button->setText("Start recording");
        window->show();
        // An EXPECT, because GoogleTest's ASSERT macros return from the function and cannot be
        // used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        button->setCanAllowAlphaAnimation(tracking); // after layout: the next pass installs it
    }

    // Sends an enter event at a point of the button (its own coordinates).
    void enter(QPoint at = {10, 10}) {
        // The event carries the same point in button, window and global coordinates, and they must
        // agree. sendEvent delivers it before returning, so tests can check the effect on the next
        // line.
        const QPointF global = button->mapToGlobal(QPointF(at));
        QEnterEvent event(QPointF(at), button->window()->mapFromGlobal(global), global);
        QApplication::sendEvent(button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
    // The opacity as drawn now, in contrast to alphaLayer().opacity, which holds the target of the
    // fade.
    qreal shown() { return button->alphaLayer().presentationOpacity(); }
};

TEST(Button, TitleIsUpperCasedUntilSwitchedOff) {
    ButtonFixture f;
    EXPECT_EQ(f.button->titleLabel()->text(), "START RECORDING");
    // Only the label shows capitals. The text is stored as given, which is how switching the
    // option off can bring back the original case.
    EXPECT_EQ(f.button->text(), "Start recording");
    f.button->setIsUpperCased(false);
    EXPECT_EQ(f.button->titleLabel()->text(), "Start recording");
    test::saveScreenshot(*f.window, "button-title-own-case");
}

TEST(Button, TitleIsPlacedByPositionAndSpacing) {
    ButtonFixture f;
    QLabel* label = f.button->titleLabel();
    struct Case {
        NSTextAlignment position;
        qreal spacing;
        const char* shot;
    };
    for (const Case& c :
         {Case{NSTextAlignment::left, 17, "button-title-left"}, Case{NSTextAlignment::right, 17, "button-title-right"},
          Case{NSTextAlignment::right, 5, "button-title-right-5"},
          Case{NSTextAlignment::center, 17, "button-title-centre"},
          Case{NSTextAlignment::natural, 30, "button-title-natural"}}) {
        f.button->setTextPosition(c.position);
        f.button->setTextSpacing(c.spacing);
        // Read straight after the setters with no event processing between, so each setter has to
        // place the label at once.
        const QRect g = label->geometry();
        SCOPED_TRACE(c.shot);
        switch (c.position) {
        case NSTextAlignment::left:
            EXPECT_EQ(g.left(), c.spacing);
            break;
        case NSTextAlignment::right:
            // Uses x + width because QRect::right() is one less than the true edge. With a width
            // of 160 and a spacing of 17, the label has to end at 143.
            EXPECT_EQ(f.button->width() - (g.x() + g.width()), c.spacing);
            break;
        // Centre and natural both centre the title and ignore the spacing, even the 30 of the last
        // case. One pixel is allowed for integer rounding.
        default:
            EXPECT_LE(std::abs(g.center().x() - f.button->rect().center().x()), 1);
        }
        EXPECT_LE(std::abs(g.center().y() - f.button->rect().center().y()), 1);
        test::saveScreenshot(*f.window, c.shot);
    }
}

TEST(Button, DisabledTitleIsLighterAndEnablingRestoresIt) {
    ButtonFixture f;
    auto titleColor = [&] { return f.button->titleLabel()->palette().color(QPalette::WindowText); };
    EXPECT_EQ(titleColor(), QColor(Qt::black));
    f.button->setIsEnabled(false);
    // Dimming adds 0.2 to each channel, so black (0, 0, 0) becomes (0.2, 0.2, 0.2).
    EXPECT_NEAR(titleColor().redF(), 0.2, 0.005);
    EXPECT_NEAR(titleColor().greenF(), 0.2, 0.005);
    EXPECT_NEAR(titleColor().blueF(), 0.2, 0.005);
    test::saveScreenshot(*f.window, "button-disabled");

    // A new colour while disabled shows at once, undimmed, until the state is set again.
    f.button->setTextColor(QColor(0, 0, 255));
    EXPECT_EQ(titleColor(), QColor(0, 0, 255));
    // The button is already disabled, yet the call must dim the new colour: blue (0, 0, 1) becomes
    // (0.2, 0.2, 1). A setter that returned early on an unchanged value would break this.
    f.button->setIsEnabled(false);
    EXPECT_NEAR(titleColor().redF(), 0.2, 0.005);
    EXPECT_NEAR(titleColor().blueF(), 1.0, 0.005);
    f.button->setIsEnabled(true);
    // Enabling brings back the last colour that was set, not the black the button started with and
    // not the dimmed shade.
    EXPECT_EQ(titleColor(), QColor(0, 0, 255));
}

TEST(Button, DimmingKeepsAlphaAndStopsAtWhite) {
    // Adding 0.2 gives 0.5 to 0.7, 0.9 to 1.1, which is capped at 1.0, and 0.0 to 0.2. The alpha
    // of 0.5 is left alone.
    const QColor c = Button::dimmed(QColor::fromRgbF(0.5f, 0.9f, 0.0f, 0.5f));
    EXPECT_NEAR(c.redF(), 0.7, 0.005);
    EXPECT_NEAR(c.greenF(), 1.0, 0.005);
    EXPECT_NEAR(c.blueF(), 0.2, 0.005);
    EXPECT_NEAR(c.alphaF(), 0.5, 0.005);
}

TEST(Button, DisabledButtonDoesNothingOnPress) {
    ButtonFixture f;
    int clicks = 0;
    QObject::connect(f.button, &BaseNSControl::clicked, [&] { ++clicks; });
    f.button->setIsEnabled(false);
    QTest::mousePress(f.button, Qt::LeftButton);
    EXPECT_FALSE(f.button->isMouseDown());
    // 0.05 is the overlay's resting shade, so the ignored press did not darken it to the 0.2 of a
    // pressed button.
    EXPECT_EQ(f.button->alphaLayer().backgroundColor, QColor::fromRgbF(0, 0, 0, 0.05f));
    QTest::mouseRelease(f.button, Qt::LeftButton);
    EXPECT_FALSE(f.button->isSelected());
    EXPECT_EQ(clicks, 0);
}

TEST(Button, PressShadesTheOverlayAndReleaseClicks) {
    ButtonFixture f;
    int clicks = 0;
    QObject::connect(f.button, &BaseNSControl::clicked, [&] { ++clicks; });
    f.enter();
    // Waits for the fade to end, so that the screenshot below shows the pressed shade at full
    // strength.
    ASSERT_TRUE(test::waitUntil([&] { return f.shown() == 1.0; }, 2s));
    QTest::mousePress(f.button, Qt::LeftButton);
    EXPECT_EQ(f.button->alphaLayer().backgroundColor, QColor::fromRgbF(0, 0, 0, 0.2f));
    test::saveScreenshot(*f.window, "button-pressed");
    QTest::mouseRelease(f.button, Qt::LeftButton);
    // The release returns the overlay to its resting shade at once, although no leave event has
    // come.
    EXPECT_EQ(f.button->alphaLayer().backgroundColor, QColor::fromRgbF(0, 0, 0, 0.05f));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(f.button->isSelected());
}

TEST(Button, HoverFadesInAndOut) {
    ButtonFixture f;
    EXPECT_EQ(f.shown(), 0.0);
    test::saveScreenshot(*f.window, "button-rest");
    f.enter();
    EXPECT_FALSE(f.button->isInActive);
    EXPECT_EQ(f.button->alphaLayer().opacity, 1.0); // the model jumps, the picture fades
    EXPECT_LT(f.shown(), 1.0);
    EXPECT_TRUE(f.button->alphaLayer().hasAnimation("fade_in_animation"));
    ASSERT_TRUE(test::waitUntil([&] { return f.shown() == 1.0; }, 2s));
    f.button->update();
    test::saveScreenshot(*f.window, "button-hover");

    f.leave();
    EXPECT_EQ(f.button->alphaLayer().opacity, 0.0);
    // The fade-in has to go when the fade-out starts, or both would drive the same opacity.
    EXPECT_FALSE(f.button->alphaLayer().hasAnimation("fade_in_animation"));
    // The target is already 0 here, but the drawn overlay is still visible and fades from there.
    EXPECT_GT(f.shown(), 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return f.shown() == 0.0; }, 2s));
}

TEST(Button, NoTrackingMeansNoHover) {
    // Without tracking no hover area is installed, so the button ignores an enter event even when
    // it is sent to it directly.
    ButtonFixture f(false);
    f.enter();
    EXPECT_EQ(f.button->trackingRectCount(), 0);
    EXPECT_EQ(f.button->alphaLayer().opacity, 0.0);
    QTest::mousePress(f.button, Qt::LeftButton); // only the invisible overlay's shade changes
    EXPECT_EQ(f.button->alphaLayer().backgroundColor, QColor::fromRgbF(0, 0, 0, 0.2f));
    EXPECT_EQ(f.shown(), 0.0);
    QTest::mouseRelease(f.button, Qt::LeftButton);
}

TEST(Button, HoverIsIgnoredWhenAnimationsAreOffOrDisabled) {
    // The first pass keeps the button enabled with animations off, the second disables it; either
    // one alone must stop the hover.
    for (bool disable : {false, true}) {
        ButtonFixture f;
        if (disable) {
            f.button->setIsEnabled(false);
        } else {
            f.button->isAnimationsAllowed = false;
        }
        f.enter();
        EXPECT_EQ(f.button->alphaLayer().opacity, 0.0) << disable;
    }
}

TEST(Button, RepeatedLayoutKeepsOneTrackingArea) {
    ButtonFixture f;
    // Each resize triggers a new layout, which must replace the hover area instead of adding
    // another. The overlay ends at the last size, 140 x 30.
    for (int w : {100, 120, 140}) {
        f.button->resize(w, 30);
    }
    EXPECT_EQ(f.button->trackingRectCount(), 1);
    EXPECT_EQ(f.button->alphaLayer().frame, QRectF(0, 0, 140, 30));
}

TEST(Button, CoveredButtonIsInactiveWithoutFadeOrCursor) {
    ButtonFixture f;
    f.button->setPreferredCursor(QCursor(Qt::PointingHandCursor));
    EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);
    auto* cover = new QWidget(f.window.get());
    // Hides the button's x from 0 to 39, so the enter at (10, 10) is on the cover and the one at
    // (100, 10) on the button.
    cover->setGeometry(30, 20, 40, 40); // over the button's left end
    cover->show();
    f.enter({10, 10});
    EXPECT_TRUE(f.button->isInActive);
    EXPECT_EQ(f.button->alphaLayer().opacity, 0.0);
    EXPECT_EQ(f.button->cursor().shape(), Qt::ArrowCursor);

    f.enter({100, 10}); // where the button is on top
    EXPECT_FALSE(f.button->isInActive);
    EXPECT_EQ(f.button->alphaLayer().opacity, 1.0);
    // The preferred cursor was only suspended and returns without being set again.
    EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);

    f.button->setIsEnabled(false);
    EXPECT_EQ(f.button->cursor().shape(), Qt::ArrowCursor);
}

TEST(Button, LeavingTheWindowWhileHoveredResetsTheOverlay) {
    ButtonFixture f;
    f.enter();
    QTest::mousePress(f.button, Qt::LeftButton);
    // Takes ownership before the button is detached, since from then on the window no longer
    // deletes it. The fixture's own pointer must not be used once this one has gone.
    std::unique_ptr<Button> taken(f.button);
    taken->setParent(nullptr);
    // Being taken out of the window clears both hover and press, though neither a leave nor a
    // release event arrives.
    EXPECT_EQ(taken->alphaLayer().opacity, 0.0);
    EXPECT_EQ(taken->alphaLayer().backgroundColor, QColor::fromRgbF(0, 0, 0, 0.05f));
}

TEST(Button, StyleAppliesToTheLayerOnlyWhenSet) {
    ButtonFixture f;
    EXPECT_FALSE(f.button->layer()->backgroundColor.has_value());
    EXPECT_EQ(f.button->layer()->cornerRadius, 0);
    // The overlay has a radius of 3 of its own until one is set on the button; after that both
    // layers use the same value, 8 below.
    EXPECT_EQ(f.button->alphaLayer().cornerRadius, 3);
    f.button->setBackgroundColor(QColor(244, 122, 88));
    f.button->setCornerRadius(8);
    f.button->setTextColor(Qt::white);
    EXPECT_EQ(f.button->layer()->backgroundColor, QColor(244, 122, 88));
    EXPECT_EQ(f.button->layer()->cornerRadius, 8);
    EXPECT_EQ(f.button->alphaLayer().cornerRadius, 8);
    test::saveScreenshot(*f.window, "button-filled");
    f.enter();
    ASSERT_TRUE(test::waitUntil([&] { return f.shown() == 1.0; }, 2s));
    f.button->update();
    test::saveScreenshot(*f.window, "button-filled-hover");
    f.button->setIsEnabled(false);
    test::saveScreenshot(*f.window, "button-filled-disabled");
}

} // namespace
} // namespace ov
