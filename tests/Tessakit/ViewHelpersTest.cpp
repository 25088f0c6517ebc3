/*
 * Exercises the view, cursor, table selection and colour helpers on real Qt objects, reading the
 * result back through Qt or through the helper's counterpart. Several helpers touch state that
 * outlasts a call: a view's layer, the application's cursor stack and the registry of view types,
 * so the order of steps within those tests matters. The palette tests compare addresses as well as
 * values, which is how shared constants are told from constants that merely look alike.
 */
#include "Tessakit/Palette.h"
#include "Tessakit/ViewHelpers.h"

#include "foundation/controls/BaseView.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QStandardItemModel>

#include <memory>

namespace ov {
namespace {

TEST(ViewHelpers, ColoursFromComponents) {
    const QColor c = NSColor::fromRGB(244, 122, 88);
    // Components are divided by 255: 244/255 = 0.9569, 122/255 = 0.4784 and 88/255 = 0.3451. The
    // tolerance is well under one step of 1/255, so a neighbouring value would fail.
    EXPECT_NEAR(c.redF(), 0.957, 0.0005);
    EXPECT_NEAR(c.greenF(), 0.478, 0.0005);
    EXPECT_NEAR(c.blueF(), 0.345, 0.0005);
    // 0xF4, 0x7A and 0x58 are 244, 122 and 88, so both routes must give the same colour at the
    // same alpha.
    EXPECT_EQ(NSColor::fromHex(0xF47A58, 0.5), NSColor::fromRGB(244, 122, 88, 0.5));
}

TEST(ViewHelpers, LayerBackgroundColour) {
    platform::View view;
    EXPECT_FALSE(NSView::layerBackgroundColor(view).has_value());
    EXPECT_FALSE(view.hasLayer()); // reading makes no layer
    // Setting a colour creates the layer on demand, whereas the read above had to leave the view
    // without one.
    NSView::setLayerBackgroundColor(view, QColor(Qt::red));
    ASSERT_TRUE(view.hasLayer());
    EXPECT_EQ(NSView::layerBackgroundColor(view), QColor(Qt::red));
    NSView::setLayerBackgroundColor(view, std::nullopt);
    EXPECT_TRUE(view.hasLayer()); // clearing keeps the layer
    EXPECT_FALSE(NSView::layerBackgroundColor(view).has_value());
    platform::Layer* layer = view.layer();
    EXPECT_EQ(&NSView::ensureLayer(view), layer); // an existing layer is left alone
}

TEST(ViewHelpers, SnapshotShowsTheView) {
    platform::View view;
    view.resize(30, 20);
    NSView::setLayerBackgroundColor(view, QColor(Qt::blue));
    const QImage image = NSView::snapshotImage(view);
    // The size has to hold before a pixel is read, as the point (15, 10) is the centre only of a
    // 30 by 20 image.
    ASSERT_EQ(image.size(), QSize(30, 20));
    EXPECT_EQ(image.pixelColor(15, 10), QColor(Qt::blue));
    platform::View empty;
    // A view without area has nothing to render, and callers get a null image to test for.
    empty.resize(0, 0);
    EXPECT_TRUE(NSView::snapshotImage(empty).isNull());
}

TEST(ViewHelpers, PinnedViewFillsItsHost) {
    QWidget host;
    // Made without a parent and never deleted here: pinning makes it a child of the host, which
    // destroys it.
    auto* content = new QWidget;
    NSView::pinLoadedView(host, content);
    host.resize(120, 80);
    host.show();
    EXPECT_EQ(content->parentWidget(), &host);
    EXPECT_EQ(content->geometry(), QRect(0, 0, 120, 80));
    host.resize(200, 50);
    // Lets pending layout work run before the geometry is read again.
    QApplication::processEvents();
    EXPECT_EQ(content->geometry(), QRect(0, 0, 200, 50));
}

TEST(ViewHelpers, CursorStack) {
    const QCursor hand(Qt::PointingHandCursor);
    NSCursor::pushIfNotCurrent(hand);
    // Pushing twice would leave one override behind after the single pop below, and the final
    // check for no override cursor would fail.
    NSCursor::pushIfNotCurrent(hand); // already current: not pushed again
    EXPECT_EQ(NSCursor::current(), Qt::PointingHandCursor);
    NSCursor::popIfCurrent(QCursor(Qt::CrossCursor)); // not current: unchanged
    EXPECT_EQ(NSCursor::current(), Qt::PointingHandCursor);
    NSCursor::popIfCurrent(hand);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(ViewHelpers, TypeNameRegistryAndCreation) {
    EXPECT_EQ(Tessakit::typeName<BaseView>(), "BaseView");
    // Has to come before the registration: a type is created by lookup, and an unknown one gives
    // null instead of failing.
    EXPECT_EQ(Tessakit::instantiateView<BaseView>(), nullptr); // not registered yet
    Tessakit::registerView<BaseView>();
    // The caller owns the returned view, hence the unique_ptr.
    std::unique_ptr<BaseView> view(Tessakit::instantiateView<BaseView>());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->setupDone);
    EXPECT_TRUE(view->hasLayer());
}

TEST(ViewHelpers, SelectionDelegateForms) {
    QStandardItemModel model(5, 1);
    QItemSelectionModel table(&model);
    // Select adds to the selection without clearing it, so the old rows go first and {1, 3} ends
    // as two selected rows. The delegates are not connected to the model; they run only when
    // called below, so the steps in between record nothing.
    auto selectRows = [&](std::initializer_list<int> rows) {
        table.clearSelection();
        for (int row : rows) {
            table.select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    };
    std::vector<std::string> calls;
    NSTableView::ExtensionTableViewDelegate both{
        [&](QItemSelectionModel&, int row) { calls.push_back("single " + std::to_string(row)); },
        [&](QItemSelectionModel&, const std::set<int>& rows) {
            calls.push_back("multi " + std::to_string(rows.size()));
        }};
    // With no single-row callback, a single selection falls through to this one as a set of one
    // row, so the first element is row 2.
    NSTableView::ExtensionTableViewDelegate multiOnly{nullptr, [&](QItemSelectionModel&, const std::set<int>& rows) {
                                                          calls.push_back("only " + std::to_string(*rows.begin()));
                                                      }};
    // Both callbacks are empty, so handling a change must check for them before calling.
    NSTableView::ExtensionTableViewDelegate neither;

    selectRows({});
    // With nothing selected neither callback runs; the list of calls at the end begins with row 2.
    both.handleSelectionChange(table);
    EXPECT_FALSE(NSTableView::hasSelectedRow(table));
    selectRows({2});
    EXPECT_TRUE(NSTableView::isSingleSelection(table));
    both.handleSelectionChange(table);
    multiOnly.handleSelectionChange(table);
    neither.handleSelectionChange(table);
    selectRows({1, 3});
    EXPECT_TRUE(NSTableView::isMultipleSelection(table));
    both.handleSelectionChange(table);
    // Row 2 reaches "single" in the first delegate and "only" in the second. Rows 1 and 3 go to
    // "multi" with a count of 2, and the single-row callback stays silent.
    EXPECT_EQ(calls, (std::vector<std::string>{"single 2", "only 2", "multi 2"}));
}

TEST(Palette, SharedAndDistinctConstants) {
    // The accessors return references, so taking an address shows whether two names share one
    // object. Equal values alone would not.
    EXPECT_EQ(NSColor::accentOrange(), NSColor::brandOrange());   // same values ...
    EXPECT_NE(&NSColor::accentOrange(), &NSColor::brandOrange()); // ... separate constants
    EXPECT_EQ(&NSColor::indicatorWhite(), &NSColor::tileWhite());
    EXPECT_EQ(&NSColor::mergeWhite(), &NSColor::tileWhite());
    EXPECT_EQ(&NSColor::chooserOrange(), &NSColor::brandOrange());
    EXPECT_EQ(&NSColor::chooserAccent(), &NSColor::brandOrange());
    EXPECT_NE(&NSColor::panelWhite(), &NSColor::chooserWhite());
    EXPECT_EQ(NSColor::panelWhite(), QColor(Qt::white));
}

TEST(Palette, ComponentValues) {
    struct Case {
        const QColor& color;
        int r, g, b;
        double alpha;
    };
    for (const Case& c :
         {Case{NSColor::charcoalTranslucent(), 57, 57, 57, 0.85}, Case{NSColor::peachTint(), 245, 192, 178, 0.15},
          Case{NSColor::roseTranslucent(), 185, 78, 88, 0.4}, Case{NSColor::black40(), 0, 0, 0, 0.4},
          Case{NSColor::grey85(), 217, 217, 217, 1}, Case{NSColor::grey95(), 242, 242, 242, 1},
          Case{NSColor::darkGrey(), 72, 72, 72, 1}, Case{NSColor::offWhite(), 239, 239, 239, 1},
          Case{NSColor::stepRed(), 255, 0, 0, 1}}) {
        // All cases share the same check lines, so the colour's name is added to a failure message
        // to tell them apart.
        SCOPED_TRACE(c.color.name().toStdString());
        EXPECT_EQ(c.color.red(), c.r);
        EXPECT_EQ(c.color.green(), c.g);
        EXPECT_EQ(c.color.blue(), c.b);
        // Alpha may be rounded when stored; in steps of 1/255 the error is at most about 0.00196,
        // just inside this tolerance.
        EXPECT_NEAR(c.color.alphaF(), c.alpha, 0.002);
    }
}

TEST(Palette, NamedColoursAllResolve) {
    // Pointers are used because an initializer list can't hold references, and the colours need no
    // copying.
    for (const QColor* c : {&NSColor::orangeLeft(), &NSColor::orangeRight(), &NSColor::textfieldBorderColor(),
                            &NSColor::primaryTextColor(), &NSColor::secondaryTextColor(), &NSColor::appGreen(),
                            &NSColor::switchTintColor(), &NSColor::pageIndicatorUnselectedColor()}) {
        EXPECT_TRUE(c->isValid());
        EXPECT_NE(*c, QColor(Qt::magenta));
    }
    EXPECT_EQ(TableviewCellSize::heights[1], 50);
}

} // namespace
} // namespace ov
