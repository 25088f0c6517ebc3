/*
 * Checks a drop-down field and the list it opens. The placement rule is tested first as plain
 * arithmetic on rectangles with y pointing up, then again on a real screen, where Qt's y points
 * down. The list reports through two handlers, one for a picked item and one for closing, and the
 * fixture writes both into a single log so that their order can be compared. A list can be
 * presented again after it has closed. The field's own tests cover its label, icon, extra button
 * and disabled state.
 */
#include "foundation/controls/DropDownListView.h"
#include "foundation/controls/DropDownView.h"

#include "Gallery.h"
#include "Tessakit/Palette.h"
#include "Tessakit/StringHelpers.h"
#include "platform/ui/ImageAssets.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <QScreen>
#include <QTest>

#include <string>
#include <vector>

namespace ov {
namespace {

using namespace std::chrono_literals;

// Builds items with ids "id0", "id1" and so on. The default `selected` of -1 matches no index, so
// no item is marked.
std::vector<DropDownListItem> makeItems(int count, int selected = -1) {
    std::vector<DropDownListItem> items;
    for (int i = 0; i < count; ++i) {
        items.push_back({QString("id%1").arg(i), QString("Choice %1").arg(i), std::nullopt, i == selected, i});
    }
    return items;
}

TEST(DropDownPlacement, BelowOrAboveByTheRoomAroundTheAnchor) {
    // y up: the anchor's bottom edge is at y 100 and its top at 130; the room runs from 0 to `top`.
    struct Case {
        // The list's height follows from the count at 30 a row: 2 items are 60 high. With 0 items
        // the room below is 100 - 0 - 10 = 90, so the list opens below.
        int items;
        qreal roomTop;
        bool below;
    };
    const QRectF anchor(50, 100, 200, 30);
    for (const Case& c : {Case{2, 600, true},  // 100 - 60 - 10 = 30 > 0: room below
                          Case{3, 600, false}, // 100 - 90 - 10 = 0 is no room; above: 600 > 90 + 130 + 10
                          Case{4, 600, false}, // 120 below does not fit; above does
                          Case{4, 261, false}, // 261 > 120 + 130 + 10
                          Case{4, 260, true},  // room on neither side: below
                          Case{0, 600, true}}) {
        SCOPED_TRACE(testing::Message() << c.items << " items, room up to " << c.roomTop);
        const qreal h = c.items * DropDownListView::rowHeight;
        const bool below = DropDownPlacement::opensBelow(anchor, QRectF(0, 0, 800, c.roomTop), h);
        EXPECT_EQ(below, c.below);
        const QRectF frame = DropDownPlacement::frame(anchor, h, below);
        EXPECT_EQ(frame.width(), 200);
        EXPECT_EQ(frame.height(), h);
        EXPECT_EQ(frame.x(), 50);
        // QRectF calls the larger y `bottom()`, which is the upper edge here because y points up.
        // Two items below run from 40 to 100 and meet `anchor.top()` at 100; three items above
        // start at 130, which is `anchor.bottom()`.
        EXPECT_EQ(below ? frame.bottom() : frame.top(), below ? anchor.top() : anchor.bottom()); // touches the anchor
    }
}

// A window whose drop-down field sits `fromBottom` points above the bottom of the screen.
struct ListFixture {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    DropDownView* field = platform::makeView<DropDownView>(window.get());
    // Declared after `window`, so it is destroyed first, while the field it was anchored to still
    // exists.
    DropDownListView list;
    std::vector<std::string> events;

    explicit ListFixture(int fromBottom = 400) {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // `bottom()` of a QRect is the last row inside it, hence the + 1. The field ends 30 above
        // the window's lower edge, so `fromBottom` = 60 leaves 90 free points below the field.
        window->setGeometry(screen.left() + 100, screen.bottom() + 1 - fromBottom - 80, 300, 80);
        field->setGeometry(20, 20, 240, 30);
        field->awakeFromNib();
        window->show();
        // Global positions are read from the field later, so the window has to be on the screen
        // first.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // Both handlers append to the same log, which lets a test check the order of calls and not
        // just their number.
        list.didSelectedObject = [this](const DropDownListItem& item) {
            events.push_back("selected " + item.id.toStdString());
        };
        list.dismissHandler = [this] { events.push_back("dismissed"); };
    }
    QRect fieldGlobal() { return QRect(field->mapToGlobal(QPoint(0, 0)), field->size()); }
};

TEST(DropDownListView, OpensBelowOrAboveOnTheAnchorsScreen) {
    {
        ListFixture f(400);
        // `nullopt` leaves the side to the placement rule. There are 430 points below the field,
        // and 430 - 150 - 10 is above 0, so the list goes below.
        f.list.present(f.field, std::nullopt, makeItems(5));
        EXPECT_EQ(f.list.listFrame().height(), 150);
        EXPECT_EQ(f.list.listFrame().top(), f.fieldGlobal().bottom() + 1); // below, touching
        EXPECT_EQ(f.list.listFrame().left(), f.fieldGlobal().left());
        EXPECT_EQ(f.list.listFrame().width(), 240);
    }
    {
        ListFixture f(60); // close to the bottom of the screen
        // Here 90 - 150 - 10 is negative, so five rows do not fit below and the list moves above
        // the field.
        f.list.present(f.field, std::nullopt, makeItems(5));
        EXPECT_EQ(f.list.listFrame().bottom() + 1, f.fieldGlobal().top()); // above
    }
    {
        ListFixture f(60);
        f.list.present(f.field, true, makeItems(2)); // the owner's choice wins
        EXPECT_EQ(f.list.listFrame().top(), f.fieldGlobal().bottom() + 1);
    }
}

TEST(DropDownListView, RowsShowNameSecondaryTextAndCheckMark) {
    ListFixture f;
    auto items = makeItems(3, 1);
    items[2].additionalInfoButtonText = "PRO";
    f.list.present(f.field, true, items);
    ASSERT_EQ(f.list.rows().size(), 3u);
    DropDownItemView* plain = f.list.rows()[0];
    DropDownItemView* selected = f.list.rows()[1];
    DropDownItemView* extra = f.list.rows()[2];
    EXPECT_EQ(plain->height(), 30);
    EXPECT_EQ(plain->imageView()->width(), 0);
    EXPECT_EQ(plain->secondaryActionLabel()->width(), 30); // the empty gap stays
    // The name label ends exactly where the secondary label begins; the + 1 turns QRect's
    // inclusive right edge into the next free column.
    EXPECT_EQ(plain->label()->geometry().right() + 1, plain->secondaryActionLabel()->x());
    EXPECT_EQ(selected->imageView()->geometry(), QRect(240 - 5 - 20, 5, 20, 20));
    // Rounded up, so that the last letter is not cut. The measured width takes the place of the
    // empty gap of 30.
    const qreal pro = std::ceil(Tessakit::sizeWithFont("PRO", extra->secondaryActionLabel()->font()).width());
    EXPECT_EQ(extra->secondaryActionLabel()->width(), int(pro));
    EXPECT_EQ(extra->secondaryActionLabel()->text(), "PRO");
}

TEST(DropDownListView, ClickReportsTheItemThenClosesOnce) {
    ListFixture f;
    f.list.present(f.field, true, makeItems(3));
    QTest::mouseClick(f.list.rows()[2], Qt::LeftButton, {}, QPoint(20, 10));
    // The item is reported before the list closes, so an owner may tidy up in the dismiss handler.
    EXPECT_EQ(f.events, (std::vector<std::string>{"selected id2", "dismissed"}));
    EXPECT_FALSE(f.list.isOpen());
    f.list.dismissOnOutsideClick(QPointF(0, 0)); // already closed
    EXPECT_EQ(f.events.size(), 2u);
}

TEST(DropDownListView, OutsideClickClosesExactlyOnceAndInsideKeepsItOpen) {
    ListFixture f;
    f.list.present(f.field, true, makeItems(3));
    f.list.dismissOnOutsideClick(f.list.listFrame().center());
    EXPECT_TRUE(f.list.isOpen());
    // 20 points past the lower right corner is outside. The second call finds the list closed and
    // must not report again.
    f.list.dismissOnOutsideClick(f.list.listFrame().bottomRight() + QPoint(20, 20));
    f.list.dismissOnOutsideClick(f.list.listFrame().bottomRight() + QPoint(20, 20));
    EXPECT_EQ(f.events, (std::vector<std::string>{"dismissed"}));
}

TEST(DropDownListView, KeyboardMovesPicksAndEscapes) {
    ListFixture f;
    f.list.present(f.field, true, makeItems(4, 1));
    // The highlight starts at the selected row 1 and goes to 2, then to 3, where the next Down
    // leaves it.
    QTest::keyClick(&f.list, Qt::Key_Down); // from the selected row
    EXPECT_EQ(f.list.highlightedRow(), 2);
    EXPECT_TRUE(f.list.rows()[2]->isHighlighted());
    QTest::keyClick(&f.list, Qt::Key_Down);
    QTest::keyClick(&f.list, Qt::Key_Down); // stops at the last row
    EXPECT_EQ(f.list.highlightedRow(), 3);
    QTest::keyClick(&f.list, Qt::Key_Home);
    EXPECT_EQ(f.list.highlightedRow(), 0);
    EXPECT_FALSE(f.list.rows()[3]->isHighlighted());
    QTest::keyClick(&f.list, Qt::Key_Return);
    EXPECT_EQ(f.events, (std::vector<std::string>{"selected id0", "dismissed"}));

    f.events.clear();
    // The same list object is opened a second time; the log was cleared so that the first round
    // does not count.
    f.list.present(f.field, true, makeItems(2));
    QTest::keyClick(&f.list, Qt::Key_Escape);
    EXPECT_EQ(f.events, (std::vector<std::string>{"dismissed"}));
}

TEST(DropDownListView, EmptyListIsZeroHighAndItemsCompareById) {
    ListFixture f;
    f.list.present(f.field, true, {});
    EXPECT_EQ(f.list.listFrame().height(), 0);
    EXPECT_TRUE(f.list.rows().empty());
    // Makes items that differ in id and name alone, to show that the id decides equality and the
    // name has no say.
    auto item = [](const char* id, const char* name) { return DropDownListItem{id, name, std::nullopt, false, {}}; };
    EXPECT_EQ(item("a", "One"), item("a", "Two"));
    EXPECT_NE(item("a", "One"), item("b", "One"));
}

TEST(DropDownView, LabelIconAndAdditionalButton) {
    test::Stage stage;
    auto* field = platform::makeView<DropDownView>(stage.window.get());
    field->setGeometry(20, 20, 220, 30);
    stage.show();
    EXPECT_EQ(field->selectedLabel()->text(), "Macbook Webcam");
    EXPECT_EQ(field->dropDownIcon()->image(), field->doubleHeadedArrowImage);
    field->setIsDropDown(true);
    EXPECT_EQ(field->dropDownIcon()->image(), field->downArrowImage);
    // The arrow is 7 wide and sits 8 from the right edge, at x = 205; in the height it is centred:
    // (30 - 10) / 2 = 10.
    EXPECT_EQ(field->dropDownIcon()->geometry(), QRect(220 - 8 - 7, 10, 7, 10));
    EXPECT_EQ(field->selectedLabel()->x(), 15);

    field->isUpperCased = true;
    field->setText("Full screen");
    EXPECT_EQ(field->selectedLabel()->text(), "FULL SCREEN");
    // Upper case is applied to the label alone; text() gives back what was set.
    EXPECT_EQ(field->text(), "Full screen");

    int taps = 0;
    field->showAdditionalButton("Change");
    QTest::mouseClick(field->button(), Qt::LeftButton, {}, QPoint(3, 3)); // no handler: nothing
    field->buttonHandler = [&] { ++taps; };
    QTest::mouseClick(field->button(), Qt::LeftButton, {}, QPoint(3, 3));
    EXPECT_EQ(taps, 1);
    const QFont buttonFont = *field->button()->titleFont();
    const QSizeF short_ = Tessakit::sizeWithFont("Change", buttonFont);
    // The button is its title plus 10 in width and 3 in height, with toSize() rounding to the
    // nearest whole number.
    EXPECT_EQ(field->button()->size(), QSizeF(short_.width() + 10, short_.height() + 3).toSize());
    // The button touches the icon, so a longer title has to extend it to the left.
    EXPECT_EQ(field->button()->geometry().right() + 1, field->dropDownIcon()->x());
    field->showAdditionalButton("Change source");
    EXPECT_GT(field->button()->width(), int(short_.width() + 10));
}

TEST(DropDownView, DisabledFieldDimsAndIgnoresClicks) {
    test::Stage stage;
    auto* field = platform::makeView<DropDownView>(stage.window.get());
    field->setGeometry(20, 20, 220, 30);
    field->awakeFromNib();
    stage.show();
    int clicks = 0;
    QObject::connect(field, &BaseNSControl::clicked, [&] { ++clicks; });
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(clicks, 1);
    field->setIsEnabled(false);
    // Disabling the field reaches its parts too: the label fades to 0.4, and the icon and the
    // extra button are disabled with it.
    EXPECT_NEAR(field->selectedLabel()->palette().color(QPalette::WindowText).alphaF(), 0.4, 0.01);
    EXPECT_FALSE(field->dropDownIcon()->isEnabled());
    EXPECT_FALSE(field->button()->isEnabled());
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(50, 10));
    test::sendEnter(*field);
    EXPECT_EQ(clicks, 1);
    // No hover border appears, although an enter event was sent.
    EXPECT_EQ(field->selectableLayer().borderWidth, 0.0);
    EXPECT_EQ(field->cursor().shape(), Qt::ArrowCursor);
}

} // namespace
} // namespace ov
