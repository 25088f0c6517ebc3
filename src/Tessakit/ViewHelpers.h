#pragma once

#include "platform/ui/View.h"
#include "platform/ui/ViewRegistry.h"

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QRect>

#include <functional>
#include <optional>
#include <set>
#include <string>

class QItemSelectionModel;

namespace ov::Tessakit {

// The name rule: a type's reuse identifier, view name and controller identifier are its own
// name without namespaces ("RecordingOptionsView").
std::string typeName(const QMetaObject& meta);
template <typename T> std::string typeName() { return typeName(T::staticMetaObject); }

// Registers T under its type name so that views and controllers can be made by name.
template <typename T> void registerView() {
    platform::ViewRegistry::shared().registerFactory(typeName<T>(), [] { return platform::makeView<T>(); });
}

// A view of type T made by its registered name, or nullptr when T was never registered.
template <typename T> T* instantiateView() {
    return qobject_cast<T*>(platform::ViewRegistry::shared().make(typeName<T>()));
}

} // namespace ov::Tessakit

namespace ov::NSColor {

// A colour from 0-255 components (each divided by 255) and an alpha from 0 to 1.
QColor fromRGB(int red, int green, int blue, double alpha = 1);
// A colour from 0xRRGGBB.
QColor fromHex(unsigned hex, double alpha = 1);

} // namespace ov::NSColor

namespace ov::NSView {

// The background colour of the view's layer: nothing without a layer or without a colour.
// Reading never creates a layer.
std::optional<QColor> layerBackgroundColor(const platform::LayerHost& view);
// Gives the view a layer when it has none, then sets (or, with nothing, clears) its colour.
void setLayerBackgroundColor(platform::LayerHost& view, std::optional<QColor> color);
// Makes a layer only when the view has none yet.
platform::Layer& ensureLayer(platform::LayerHost& view);
// Adds `view` as a child of `host` that fills it, edge to edge, at every size.
void pinLoadedView(QWidget& host, QWidget* view);

// Raises `view` and moves it to `target`: at once, or sliding there in 0.2 s (ease-in) as the
// side panels do. A slide still under way in `animation` stops first; the new one is kept there
// and deletes itself when it ends.
void slideView(QWidget& view, const QRect& target, bool animated, QPointer<QPropertyAnimation>& animation);
// An image of the view as it looks now, at the view's size (empty for an empty view).
QImage snapshotImage(QWidget& view);

} // namespace ov::NSView

namespace ov::NSCursor {

// The cursor stack is the application's override-cursor stack.
void pushIfNotCurrent(const QCursor& cursor);
void popIfCurrent(const QCursor& cursor);
// The cursor on top of the stack (the arrow when the stack is empty).
Qt::CursorShape current();

} // namespace ov::NSCursor

namespace ov::NSTableView {

// A table's selection-change handler with two optional forms. A single selected row goes to
// `singleSelection` when set, otherwise to `multiSelection` with one index; several rows go
// to `multiSelection`; no selection goes nowhere.
struct ExtensionTableViewDelegate {
    std::function<void(QItemSelectionModel& table, int row)> singleSelection;
    std::function<void(QItemSelectionModel& table, const std::set<int>& rows)> multiSelection;

    void handleSelectionChange(QItemSelectionModel& table) const;
};

bool hasSelectedRow(const QItemSelectionModel& table);
bool isSingleSelection(const QItemSelectionModel& table);
bool isMultipleSelection(const QItemSelectionModel& table);

} // namespace ov::NSTableView
