#include "foundation/controls/PopoverWindowBackgroundView.h"

#include "Screenshots.h"
#include "foundation/NotificationNames.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QImage>

#include <memory>
#include <string>
#include <thread>

namespace ov {
namespace {

using namespace std::chrono_literals;

class NoBorder final : public PopoverConfiguration {
public:
    QColor backgroundColor() const override { return QColor(40, 40, 40); }
    std::optional<QColor> borderColor() const override { return std::nullopt; }
    qreal borderWidth() const override { return 4; }
    qreal arrowHeight() const override { return 11; }
    qreal arrowWidth() const override { return 35; }
    qreal cornerRadius() const override { return 7; }
    QMarginsF contentEdgeInsets() const override { return {}; }
};

class ThickBorder final : public PopoverConfiguration {
public:
    QColor backgroundColor() const override { return Qt::white; }
    std::optional<QColor> borderColor() const override { return QColor(244, 122, 88); }
    qreal borderWidth() const override { return 4; }
    qreal arrowHeight() const override { return 11; }
    qreal arrowWidth() const override { return 35; }
    qreal cornerRadius() const override { return 7; }
    QMarginsF contentEdgeInsets() const override { return {}; }
};

std::unique_ptr<PopoverWindowBackgroundView> makeView(std::shared_ptr<const PopoverConfiguration> config) {
    return std::make_unique<PopoverWindowBackgroundView>(QRect(0, 0, 300, 400), std::move(config));
}

QImage render(QWidget& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image);
    return image;
}

// A pixel in y-up coordinates.
QColor pixelUp(const QImage& image, int x, int yUp) { return image.pixelColor(x, image.height() - 1 - yUp); }

TEST(PopoverBackground, DefaultGeometry) {
    auto view = makeView(std::make_shared<DefaultConfiguration>());
    EXPECT_EQ(view->bodyRect(), QRectF(0, 0, 300, 389));
    EXPECT_EQ(view->arrowColor(), QColor(Qt::white));
    const QRectF arrow = view->arrowPath().boundingRect();
    EXPECT_DOUBLE_EQ(arrow.left(), 132.5);
    EXPECT_DOUBLE_EQ(arrow.right(), 167.5);
    EXPECT_NEAR(arrow.top(), 388.7, 1e-9);    // the base overlaps the body by 0.3
    EXPECT_NEAR(arrow.bottom(), 399.7, 1e-9); // the tip
    // The tip is the point (150, 399.7) and the curves leave it with handles 7 to each side.
    const QPainterPath path = view->arrowPath();
    ASSERT_EQ(path.elementCount(), 8); // move, two cubics of three points, line back to the start
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(150 - 35.0 / 6, 388.7));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(143, 399.7));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(150, 399.7));
    EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(157, 399.7));
}

TEST(PopoverBackground, BorderInsetsTheBodyOnlyWhenItHasAColour) {
    EXPECT_EQ(makeView(std::make_shared<ThickBorder>())->bodyRect(), QRectF(4, 4, 292, 381));
    EXPECT_EQ(makeView(std::make_shared<NoBorder>())->bodyRect(), QRectF(0, 0, 300, 389));
}

TEST(PopoverBackground, PaintsBodyArrowAndCorners) {
    for (auto [config, name] : {std::pair<std::shared_ptr<const PopoverConfiguration>, std::string>{
                                    std::make_shared<DefaultConfiguration>(), "popover-default"},
                                {std::make_shared<NoBorder>(), "popover-dark-no-border"},
                                {std::make_shared<ThickBorder>(), "popover-thick-border"}}) {
        SCOPED_TRACE(name);
        auto view = makeView(config);
        const QImage image = render(*view);
        test::saveScreenshot(*view, name, QColor(0x6b7280));
        const QColor fill = config->backgroundColor();
        EXPECT_EQ(pixelUp(image, 150, 200), fill);              // body centre
        const int inArrow = int(view->bodyRect().bottom()) + 5; // inside the arrow, below its tip
        EXPECT_EQ(pixelUp(image, 150, inArrow).rgba(), view->arrowColor().rgba());
        EXPECT_EQ(pixelUp(image, 20, 396).alpha(), 0); // beside the arrow: nothing
        EXPECT_EQ(pixelUp(image, 0, 0).alpha(), 0);    // outside the rounded corner
    }
    // The outline is stroked in the border colour; the fill covers its inner half.
    auto bordered = makeView(std::make_shared<ThickBorder>());
    const QImage image = render(*bordered);
    EXPECT_EQ(pixelUp(image, 150, 2), QColor(244, 122, 88));
    EXPECT_EQ(pixelUp(image, 150, 5), QColor(Qt::white));
}

TEST(PopoverBackground, ChangeArrowColourRepaintsOnlyTheArrow) {
    auto view = makeView(std::make_shared<DefaultConfiguration>());
    post(NotificationName::changeArrowWidth, QColor(244, 122, 88));
    EXPECT_EQ(view->arrowColor(), QColor(244, 122, 88));
    const QImage image = render(*view);
    test::saveScreenshot(*view, "popover-orange-arrow", QColor(0x6b7280));
    EXPECT_EQ(pixelUp(image, 150, 396), QColor(244, 122, 88));
    EXPECT_EQ(pixelUp(image, 150, 200), QColor(Qt::white));

    // A text or no object (only possible through the untyped post) changes nothing.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.post(NotificationName::changeArrowWidth.text(), std::string("orange"));
    center.post(NotificationName::changeArrowWidth.text());
    EXPECT_EQ(view->arrowColor(), QColor(244, 122, 88));
}

TEST(PopoverBackground, ColourPostedFromAnotherThreadArrivesOnTheMainThread) {
    auto view = makeView(std::make_shared<DefaultConfiguration>());
    std::thread poster([] { post(NotificationName::changeArrowWidth, QColor(Qt::red)); });
    poster.join();
    EXPECT_TRUE(test::waitUntil([&] { return view->arrowColor() == QColor(Qt::red); }, 2s));
}

// A colour posted from another thread is handed to the main thread; when the view goes before
// it arrives, the hand-over finds no view (under the sanitizer a touch of the gone view fails the
// run). A view made later gets only the colours posted after it.
TEST(PopoverBackground, AColourOnItsWayWhenTheViewGoesIsDropped) {
    auto gone = makeView(std::make_shared<DefaultConfiguration>());
    std::thread([] { post(NotificationName::changeArrowWidth, QColor(Qt::red)); }).join();
    gone.reset();
    post(NotificationName::changeArrowWidth, QColor(Qt::green)); // no view at all: nothing to do

    auto living = makeView(std::make_shared<DefaultConfiguration>());
    std::thread([] { post(NotificationName::changeArrowWidth, QColor(Qt::blue)); }).join();
    // Hand-overs run in order: once the last has arrived, the one for the gone view has run.
    EXPECT_TRUE(test::waitUntil([&] { return living->arrowColor() == QColor(Qt::blue); }, 2s));
}

} // namespace
} // namespace ov
