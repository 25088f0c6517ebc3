/*
 * Checks how a clickable control turns mouse clicks into a toggled selection and calls on
 * registered targets, and how a button derived for sign-in screens animates its shadow. Targets
 * are registered by method name, so the receiver is a QObject with invokable methods that count
 * their calls. The shadow tests tell the layer's model value, which changes at once, from the
 * presented value, which moves towards it. Steps within a test build on the state left by the step
 * before, so their order matters.
 */
#include "foundation/controls/Control.h"
#include "foundation/controls/SocialMediaButton.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QTest>

namespace ov {
namespace {

using namespace std::chrono_literals;

// Q_OBJECT and Q_INVOKABLE make the methods callable by name. As the class lives in a .cpp file,
// the moc output has to be included at the end of this file.
class ControlReceiver : public QObject {
    Q_OBJECT
public:
    int first = 0;
    int second = 0;
    Q_INVOKABLE void onFirst() { ++first; }
    Q_INVOKABLE void onSecond() { ++second; }
};

struct ControlFixture {
    test::Stage stage;
    Control* control = platform::makeView<Control>(stage.window.get());
    ControlFixture() {
        control->setGeometry(20, 20, 120, 40);
        stage.show();
    }
    void click() { QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(10, 10)); }
};

TEST(Control, ClickTogglesAndCallsEachActionOnce) {
    ControlFixture f;
    ControlReceiver a;
    ControlReceiver b;
    f.control->addTarget("onFirst", &a);
    // The action name is the key, not the pair of name and target: `b` is left out for "onFirst"
    // but is accepted for "onSecond" on the next line.
    f.control->addTarget("onFirst", &b); // same action: only the first registration counts
    f.control->addTarget("onSecond", &b);
    EXPECT_TRUE(f.control->hasGestureInstalled());
    EXPECT_FALSE(f.control->hasLayer()); // a control gets no layer from its set-up

    f.click();
    EXPECT_TRUE(f.control->isSelected());
    EXPECT_EQ(a.first, 1);
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(b.second, 1);

    // A press that ends outside the control is no click.
    QTest::mousePress(f.control, Qt::LeftButton, {}, QPoint(10, 10));
    // x = 300 lies beyond the control's width of 120. The selection stays on and the counters stay
    // at 1, so the release neither toggles nor sends.
    QTest::mouseRelease(f.control, Qt::LeftButton, {}, QPoint(300, 10));
    EXPECT_EQ(a.first, 1);
    EXPECT_TRUE(f.control->isSelected());
}

TEST(Control, DisabledOrGoneTargetsSendNothing) {
    ControlFixture f;
    auto gone = std::make_unique<ControlReceiver>();
    f.control->addTarget("onFirst", gone.get());
    // The target dies while still registered, so the click below has to find out that it is gone
    // before calling it.
    gone.reset();
    f.click(); // skipped silently: no responder chain for a view-based control
    EXPECT_TRUE(f.control->isSelected());

    ControlReceiver r;
    f.control->addTarget("onSecond", &r);
    f.control->setIsEnabled(false);
    f.click();
    // Still on from the first click: a disabled control neither toggles back nor calls `r`.
    EXPECT_TRUE(f.control->isSelected());
    EXPECT_EQ(r.second, 0);
}

TEST(Control, RecogniserIsInstalledOnlyWhenInteractionIsOnAtSetUp) {
    test::Stage stage;
    // Set up by hand instead of through makeView, so that the interaction flag can be cleared
    // before setupView() reads it. The window is the parent and deletes the control.
    auto* control = new Control(stage.window.get());
    control->isUserInteractionEnabled = false;
    control->setupDone = true;
    control->setupView();
    control->setGeometry(0, 0, 50, 20);
    stage.show();
    control->isUserInteractionEnabled = true; // too late
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(control->hasGestureInstalled());
    EXPECT_FALSE(control->isSelected());
}

struct SocialFixture {
    test::Stage stage{{240, 90}};
    SocialMediaButton* button = platform::makeView<SocialMediaButton>(stage.window.get());
    SocialFixture() {
        button->setGeometry(20, 20, 200, 44);
        button->setCornerRadius(6);
        stage.show();
    }
    // Reads the value as shown at this moment of the animation, with the model value passed along
    // as the second argument.
    qreal radius() { return button->layer()->presentation<qreal>("shadowRadius", button->layer()->shadow.radius); }
    QColor color() { return button->layer()->presentation<QColor>("shadowColor", button->layer()->shadow.color); }
    // Radius and colour are animated under separate keys, so both have to be finished.
    bool settled() {
        return !button->layer()->isAnimating("shadowRadius") && !button->layer()->isAnimating("shadowColor");
    }
};

TEST(SocialMediaButton, ShadowFollowsHoverPressAndRelease) {
    SocialFixture f;
    EXPECT_EQ(f.button->layer()->backgroundColor, QColor(Qt::white));
    EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(f.color().alpha(), 0);

    // The expected shadow after one event. Radius and colour move separately: a press takes the
    // radius to 0 but keeps the alpha at 64, and leaving clears both.
    struct Step {
        const char* event;
        qreal radius;
        int colorAlpha; // of 255
    };
    const Step steps[] = {{"enter", 5, 64}, {"press", 0, 64}, {"release", 5, 64}, {"leave", 0, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.event);
        const std::string event = s.event;
        if (event == "enter") test::sendEnter(*f.button);
        if (event == "press") QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(5, 5));
        if (event == "release") QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(5, 5));
        if (event == "leave") test::sendLeave(*f.button);
        EXPECT_EQ(f.button->layer()->shadow.radius, s.radius); // the model jumps, the picture follows
        // ASSERT ends the test on a timeout, since the next event would otherwise start from a
        // half-finished animation.
        ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }, 3s));
        EXPECT_EQ(f.radius(), s.radius);
        // Alpha is compared with a tolerance of 1, which leaves room for rounding between a
        // fraction and 0 to 255: a quarter is 63.75.
        EXPECT_NEAR(f.color().alpha(), s.colorAlpha, 1);
    }
}

TEST(SocialMediaButton, DisabledKeepsCursorAndOnlyReleaseRestoresTheShadow) {
    SocialFixture f;
    f.button->setIsEnabled(false);
    test::sendEnter(*f.button);
    QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(5, 5));
    // With the button disabled, neither the enter nor the press starts a shadow animation, so the
    // radius is still 0.
    EXPECT_FALSE(f.button->layer()->isAnimating("shadowRadius"));
    EXPECT_EQ(f.button->layer()->shadow.radius, 0);
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(5, 5));
    // The release path does not depend on the enabled state: it sets the radius to 5 although no
    // hover shadow was there before.
    EXPECT_EQ(f.button->layer()->shadow.radius, 5);
    EXPECT_FALSE(f.button->isSelected());
    EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);
}

TEST(SocialMediaButton, BorderWrittenAfterCreationShowsAtOnce) {
    SocialFixture f;
    EXPECT_EQ(f.button->layer()->borderWidth, 0);
    f.button->setBorderWidth(1);
    EXPECT_EQ(f.button->layer()->borderWidth, 1);
    EXPECT_EQ(f.button->layer()->borderColor, NSColor::textfieldBorderColor());
    const QImage picture = f.stage.picture();
    // The button covers x 20 to 219 and y 20 to 63, so (120, 20) is the middle of its first row
    // and (120, 40) lies well inside the fill.
    EXPECT_EQ(picture.pixelColor(120, 20), NSColor::textfieldBorderColor()); // the top edge
    EXPECT_EQ(picture.pixelColor(120, 40), QColor(Qt::white));
}

} // namespace
} // namespace ov

#include "ControlTest.moc"
