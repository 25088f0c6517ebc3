/*
 * Checks a tile that marks one of four corners with a dot: where the dot lies, how the tile reacts
 * to presses, and which pixels it paints. The geometry test asks for dot frames with no widget at
 * all, then moves a tile by raw value. The press test sends mouse events to a bare tile, and the
 * picture test renders tiles into images and compares pixels with the colours the tiles report.
 * Frames have y pointing up while images have y pointing down, so the picture test must flip them
 * before it reads a pixel.
 */
#include "Tessakit/Palette.h"
#include "foundation/controls/Screenshots.h"
#include "foundation/controls/WebcamSelectionView.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

TEST(WebcamSelectionViewTest, TheDotSitsInTheCornerOfItsPosition) {
    struct Case {
        WebcamPosition position;
        QPointF origin; // y up
    };
    // The dot keeps 3.5 from the nearest edges, so the far origins follow from the tile's size: 60
    // - 8 - 3.5 = 48.5 across and 40 - 8 - 3.5 = 28.5 up.
    const Case cases[] = {
        {WebcamPosition::bottomLeft, {3.5, 3.5}},
        {WebcamPosition::topLeft, {3.5, 28.5}},
        {WebcamPosition::topRight, {48.5, 28.5}},
        {WebcamPosition::bottomRight, {48.5, 3.5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WebcamSelectionView::dotFrame({60, 40}, c.position, 1.5, 8), QRectF(c.origin, QSizeF(8, 8)))
            << rawValue(c.position);
    }
    // The tile's own raw value picks the corner; a value outside 0-3 leaves it.
    auto* tile = platform::makeView<WebcamSelectionView>();
    tile->setPosition(2);
    EXPECT_EQ(tile->webcamPosition(), WebcamPosition::topRight);
    // After this call the two getters differ: position() gives back the raw 7, while
    // webcamPosition() still names the last valid corner.
    tile->setPosition(7);
    EXPECT_EQ(tile->webcamPosition(), WebcamPosition::topRight);
    EXPECT_EQ(tile->position(), 7);
    delete tile;
    // Stored as the raw value.
    EXPECT_EQ(rawValue(WebcamPosition::topLeft), 1);
    EXPECT_EQ(webcamPositionFromRaw(3), WebcamPosition::bottomRight);
    // 4 is the first value past the last corner; it yields no position instead of being clamped to
    // 3.
    EXPECT_EQ(webcamPositionFromRaw(4), std::nullopt);
}

TEST(WebcamSelectionViewTest, APressSelectsAnEnabledTileOnly) {
    auto* tile = platform::makeView<WebcamSelectionView>();
    // The size must be set before the clicks, so that (30, 20) is the middle of the tile.
    tile->resize(60, 40);
    int clicks = 0;
    QObject::connect(tile, &BaseNSControl::clicked, [&] { ++clicks; });
    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, {30, 20});
    EXPECT_TRUE(tile->isSelected());
    EXPECT_EQ(tile->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(tile->selectedItemColor(), WebcamSelectionView::defaultSelectedItemColor());

    tile->setIsEnabled(false);
    // The first press has already selected the tile, so isSelected() stays true either way. The
    // counter staying at 1 is what shows that this press had no effect.
    QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, {30, 20});
    EXPECT_TRUE(tile->isSelected()) << "a disabled tile ignores presses";
    EXPECT_EQ(clicks, 1);
    EXPECT_NE(tile->cursor().shape(), Qt::PointingHandCursor) << "no pointing hand";
    EXPECT_NEAR(tile->selectedItemColor().alphaF(), 0.4, 0.01);
    EXPECT_NEAR(tile->unSelectedBorderColor().alphaF(), 0.4, 0.01);
    EXPECT_NEAR(tile->unSelectedPositionColor().alphaF(), 0.4, 0.01);
    tile->setIsEnabled(true);
    // The exact colour returns, so fading must not be multiplied into the stored colour; otherwise
    // switching off and on would leave it at 0.4 alpha.
    EXPECT_EQ(tile->unSelectedBorderColor(), NSColor::webcamPositionBorderUnselectedColor());
    delete tile;
}

// The row of the four tiles (top right chosen) and a disabled one, as the panel shows them: each
// tile draws one dot, in its own corner, in the chosen or the unchosen colour; a disabled tile
// draws it faded.
TEST(WebcamSelectionViewTest, FourTilesPicture) {
    QWidget row;
    auto* layout = new QHBoxLayout(&row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    // These pointers don't own the tiles. The tiles are children of `row`, which deletes them at
    // the end of the test.
    std::vector<WebcamSelectionView*> tiles;
    for (WebcamPosition position : allWebcamPositions) {
        auto* tile = platform::makeView<WebcamSelectionView>(&row);
        tile->setFixedSize(60, 40);
        tile->setPosition(rawValue(position));
        tile->setIsSelected(position == WebcamPosition::topRight);
        layout->addWidget(tile);
        tiles.push_back(tile);
    }
    auto* disabled = platform::makeView<WebcamSelectionView>(&row);
    disabled->setFixedSize(60, 40);
    disabled->setPosition(rawValue(WebcamPosition::bottomLeft));
    disabled->setIsEnabled(false);
    layout->addWidget(disabled);
    tiles.push_back(disabled);
    // Five tiles, four gaps and two margins give 300 + 48 + 24 = 372 wide, and 40 + 24 = 64 high.
    row.resize(row.sizeHint());
    saveScreenshot(row, "webcam-position-selector", QColor(Qt::white));

    // The centre of the dot of `position` in a 60 x 40 tile, y down.
    auto dotCentre = [](WebcamPosition position) {
        const QRectF dot = WebcamSelectionView::dotFrame({60, 40}, position, 1.5, 8);
        // For the top left the frame starts at (3.5, 28.5), so its centre is (7.5, 32.5) with y
        // up. Flipped, that is (7.5, 40 - 32.5 = 7.5), which rounds to pixel (8, 8).
        return QPoint(qRound(dot.center().x()), qRound(40 - dot.center().y()));
    };
    for (auto* tile : tiles) {
        SCOPED_TRACE(std::to_string(tile->position()) + (tile->isEnabled() ? "" : " disabled"));
        QImage image(tile->size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be filled before a faded colour is drawn
        // over it.
        image.fill(Qt::transparent);
        tile->render(&image);
        const QColor expected = tile->isSelected() ? tile->selectedItemColor() : tile->unSelectedPositionColor();
        // The middle is clear of the dots, which span 3.5 to 11.5 and 48.5 to 56.5 across.
        const QColor background = image.pixelColor(30, 20);
        for (WebcamPosition corner : allWebcamPositions) {
            const QColor drawn = image.pixelColor(dotCentre(corner));
            if (corner != tile->webcamPosition()) {
                EXPECT_EQ(drawn, background) << "no dot in corner " << rawValue(corner);
                continue;
            }
            // The dot's colour over the tile's background (a faded one lets it through).
            const double a = expected.alphaF();
            // With alpha 0.4 the result is 0.4 of the dot plus 0.6 of the background; with alpha 1
            // the background drops out. The margin of 3 allows for rounding in 8-bit channels.
            EXPECT_NEAR(drawn.red(), a * expected.red() + (1 - a) * background.red(), 3);
            EXPECT_NEAR(drawn.green(), a * expected.green() + (1 - a) * background.green(), 3);
            EXPECT_NEAR(drawn.blue(), a * expected.blue() + (1 - a) * background.blue(), 3);
            EXPECT_NE(drawn, background);
        }
    }
    // Indexing by raw value works because the tiles were added in the order of allWebcamPositions;
    // the disabled one comes last.
    EXPECT_EQ(tiles[rawValue(WebcamPosition::topRight)]->selectedItemColor(),
              WebcamSelectionView::defaultSelectedItemColor());
    EXPECT_NEAR(disabled->unSelectedPositionColor().alphaF(), 0.4 * NSColor::webcamPositionUnselectedColor().alphaF(),
                0.02);
}

} // namespace
} // namespace ov::test
