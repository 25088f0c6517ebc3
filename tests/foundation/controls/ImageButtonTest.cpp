/*
 * Puts image, markup tool and gradient buttons into a stage window, sends them mouse events and
 * reads back the geometry, pixels, layer values and callbacks that result. Two fixtures build a
 * configured button, show the window and hold the counters that its callbacks or target raise.
 * Hover and press effects are animated, so the tests wait for a final value or for the animations
 * to end before they compare exactly. Each test builds its own button, and within a test the order
 * of events matters, since later steps start from the state the earlier ones left.
 */
#include "foundation/controls/ImageButton.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "foundation/controls/ImageTint.h"
#include "platform/ui/ImageAssets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QTest>

namespace ov {
namespace {

using namespace std::chrono_literals;

// Receives the gradient button's action, which is registered by the string "go"; Q_INVOKABLE is
// what makes the method callable by name. Q_OBJECT inside a .cpp file also needs the .moc include
// at the end.
class ImageReceiver : public QObject {
    Q_OBJECT
public:
    int count = 0;
    Q_INVOKABLE void go() { ++count; }
};

// The colour of the most opaque pixel of an image.
QColor inkOf(const QImage& image) {
    // Starts fully transparent and is replaced only by a strictly higher alpha, so the first of
    // several equally opaque pixels wins. Half-transparent edge pixels therefore don't decide the
    // result, and an empty image gives transparent black.
    QColor best(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha()) best = c;
        }
    }
    return best;
}

TEST(ImageButton, TypeSetInCodeAppliesWhenTheButtonEntersAWindow) {
    auto* button = platform::makeView<ImageButton>();
    button->setText("Share");
    button->setImage(platform::namedImage("close"));
    button->resize(120, 36);
    EXPECT_TRUE(button->showsTitle());
    // Assigning the type has no visible effect by itself: the title still shows until the button
    // is in the shown window, which is why the same question is asked on both sides of that step.
    button->buttonType = ImageButton::ButtonType::imageOnly;
    EXPECT_TRUE(button->showsTitle()); // not yet in a window

    test::Stage stage;
    button->setParent(stage.window.get());
    stage.show();
    EXPECT_FALSE(button->showsTitle());
    EXPECT_FALSE(button->titleLabel()->isVisible());
    EXPECT_EQ(button->imageView()->geometry().center(), button->rect().center());
}

TEST(ImageButton, IconSitsLeftOfTheTitleBySpacing) {
    test::Stage stage;
    auto* button = platform::makeView<ImageButton>(stage.window.get());
    button->setGeometry(20, 20, 200, 40);
    button->setIsUpperCased(false);
    button->setText("Open folder");
    button->setImage(platform::namedImage("close"));
    stage.show();
    // QRect::right() is the last column inside the rectangle, hence the + 1. An icon at x 50 and
    // 20 wide has right() 69, its edge is at 70, and the title must start at 75.
    EXPECT_EQ(button->imageView()->geometry().right() + 1, button->titleLabel()->geometry().left() - 5);
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
}

TEST(ImageButton, TintBeforeTheImageLeavesItPlain) {
    ImageButton* button = platform::makeView<ImageButton>();
    // This button never gets a parent, so the test has to delete it itself.
    std::unique_ptr<ImageButton> owner(button);
    const QImage glyph = platform::namedImage("close");
    button->setTintColor(QColor(Qt::red));
    button->setImage(glyph);
    EXPECT_EQ(button->imageView()->image(), glyph);
    // The same colour is set again on purpose: the setter must tint the image now shown even
    // though the value hasn't changed.
    button->setTintColor(QColor(Qt::red));
    EXPECT_EQ(inkOf(button->imageView()->image()).rgb(), QColor(Qt::red).rgb());
    button->setTintColor(std::nullopt); // leaves the shown image as it is
    EXPECT_EQ(inkOf(button->imageView()->image()).rgb(), QColor(Qt::red).rgb());
}

// The callbacks capture this, so a fixture must stay where it was built and not be copied or
// moved. The stage is declared before the button because the button's initializer reads its
// window.
struct MarkupFixture {
    test::Stage stage;
    MarkupToolButton* button = platform::makeView<MarkupToolButton>(stage.window.get());
    int entered = 0;
    int exited = 0;
    MarkupFixture() {
        button->buttonType = ImageButton::ButtonType::imageOnly;
        button->setGeometry(20, 20, 40, 40);
        button->setImage(platform::namedImage("eye"));
        button->didMouseEnteredMarkupTool = [this] { ++entered; };
        button->didMouseExitedMarkupTool = [this] { ++exited; };
        stage.show();
    }
    qreal scale() {
        const platform::Layer& l = *button->imageView()->layer();
        // Multiplies the layer's lasting scale by the value the running animation presents, so a
        // test sees the size on screen in mid-animation as well as at rest.
        return l.scaleX * l.presentation<qreal>("transform.scale", 1);
    }
    QColor ink() { return inkOf(button->imageView()->image()); }
};

TEST(MarkupToolButton, HoverGrowsAndTintsTheIconAndReportsIt) {
    MarkupFixture f;
    test::sendEnter(*f.button);
    EXPECT_TRUE(f.button->isHovered);
    EXPECT_EQ(f.entered, 1);
    // Right after the pointer enters, the icon must still be short of 1.2; this shows that the
    // growth is animated and not a jump.
    EXPECT_LT(f.scale(), 1.2);
    ASSERT_TRUE(test::waitUntil([&] { return f.scale() == 1.2; }, 2s));
    EXPECT_EQ(f.ink().rgb(), NSColor::accentOrange().rgb());

    test::sendLeave(*f.button);
    EXPECT_EQ(f.exited, 1);
    ASSERT_TRUE(test::waitUntil([&] { return f.scale() == 1.0; }, 2s));
    EXPECT_EQ(f.ink().rgb(), QColor(Qt::black).rgb());

    f.button->isFocused = true; // a switched-on tool keeps its tint after the pointer leaves
    test::sendEnter(*f.button);
    test::sendLeave(*f.button);
    EXPECT_EQ(f.ink().rgb(), NSColor::accentOrange().rgb());
}

TEST(MarkupToolButton, DisabledIgnoresHoverAndShowsAGreyIcon) {
    MarkupFixture f;
    f.button->setIsEnabled(false);
    EXPECT_EQ(f.ink().rgb(), QColor(Qt::gray).rgb());
    test::sendEnter(*f.button);
    test::sendLeave(*f.button);
    // Neither counter can go down, so a sum of 0 proves that both callbacks stayed silent.
    EXPECT_EQ(f.entered + f.exited, 0);
    EXPECT_FALSE(f.button->isHovered);
    EXPECT_EQ(f.scale(), 1.0);
    f.button->setIsEnabled(true);
    EXPECT_EQ(f.ink().rgb(), QColor(Qt::black).rgb());
}

struct GradientFixture {
    test::Stage stage{{260, 100}};
    GradientButton* button = platform::makeView<GradientButton>(stage.window.get());
    ImageReceiver receiver;
    GradientFixture() {
        button->setGeometry(30, 25, 200, 44);
        button->setText("Sign in");
        button->setTextColor(Qt::white);
        button->addTarget("go", &receiver);
        stage.show();
    }
    // Stops and shadow run as separate animations on two layers, and both must have ended before
    // the presented values can be compared exactly.
    bool settled() {
        return !button->gradientLayer().isAnimating("locations") && !button->layer()->isAnimating("shadowRadius");
    }
};

TEST(GradientButton, PressAndReleaseMoveTheStopsAndShadowAndSendOnce) {
    GradientFixture f;
    EXPECT_EQ(f.button->presentedLocations(), (QList<qreal>{0, 0.7}));
    EXPECT_EQ(f.button->presentedShadowRadius(), 0);
    struct Step {
        const char* event;
        qreal stop;
        qreal radius;
    };
    // Each step starts from the state the previous one left. Release returns to the hover values
    // 0.3 and 5, not to the resting ones, because the pointer is still inside; only leaving
    // restores 0.7 and 0.
    for (const Step& s :
         {Step{"enter", 0.3, 5}, Step{"press", 0.8, 3}, Step{"release", 0.3, 5}, Step{"leave", 0.7, 0}}) {
        SCOPED_TRACE(s.event);
        // A std::string makes the comparisons below compare text; with const char* they would
        // compare addresses.
        const std::string event = s.event;
        if (event == "enter") test::sendEnter(*f.button, {100, 20});
        if (event == "press") QTest::mousePress(f.button, Qt::LeftButton, {}, QPoint(100, 20));
        if (event == "release") QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(100, 20));
        if (event == "leave") test::sendLeave(*f.button);
        ASSERT_TRUE(test::waitUntil([&] { return f.settled(); }, 3s));
        EXPECT_EQ(f.button->presentedLocations(), (QList<qreal>{0, s.stop}));
        EXPECT_EQ(f.button->presentedShadowRadius(), s.radius);
    }
    EXPECT_EQ(f.receiver.count, 1);
    EXPECT_TRUE(f.button->isSelected());
    EXPECT_EQ(f.button->alphaLayer().opacity, 0.0); // its overlay never fades in
}

TEST(GradientButton, ReleaseWithoutPressSendsNothing) {
    GradientFixture f;
    QTest::mouseRelease(f.button, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(f.receiver.count, 0);
    EXPECT_FALSE(f.button->isSelected());
}

TEST(GradientButton, DisablingHalvesTheGradientAndKeepsTheTitle) {
    GradientFixture f;
    EXPECT_EQ(f.button->cursor().shape(), Qt::PointingHandCursor);
    f.button->setIsEnabled(false);
    const auto& colors = f.button->gradientLayer().gradient->colors;
    // The tolerance leaves room for rounded alpha: half stored in eight bits is 128/255, about
    // 0.502.
    EXPECT_NEAR(colors[0].alphaF(), 0.5, 0.01);
    EXPECT_NEAR(colors[1].alphaF(), 0.5, 0.01);
    EXPECT_EQ(f.button->titleLabel()->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(f.button->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseClick(f.button, Qt::LeftButton, {}, QPoint(100, 20));
    EXPECT_EQ(f.receiver.count, 0);
    test::sendEnter(*f.button, {100, 20});
    EXPECT_EQ(f.button->presentedLocations(), (QList<qreal>{0, 0.7}));
}

TEST(GradientButton, CoveredEntryChangesNothingButTheCursor) {
    GradientFixture f;
    // Created after the button, the cover is stacked above it, and it needs its own show() because
    // the window is already visible. It shares the button's top left corner and is 60 wide, so the
    // entry at (10, 10) falls under it, while the (100, 20) used elsewhere would not.
    auto* cover = new QWidget(f.stage.window.get());
    cover->setGeometry(30, 25, 60, 44);
    cover->show();
    test::sendEnter(*f.button, {10, 10});
    EXPECT_TRUE(f.button->isInActive);
    EXPECT_EQ(f.button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_EQ(f.button->presentedLocations(), (QList<qreal>{0, 0.7}));
}

} // namespace
} // namespace ov

#include "ImageButtonTest.moc"
