/*
 * Helpers over Qt objects that keep no state of their own: layers, layouts, snapshots and slides
 * work on what the caller passes in. The cursor functions share the application's override stack,
 * where a push is undone by a pop of the same shape. The table functions reduce a selection to a
 * set of row numbers and decide by its size.
 */
#include "Tessakit/ViewHelpers.h"

#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPainter>
#include <QVBoxLayout>

namespace ov::Tessakit {

std::string typeName(const QMetaObject& meta) {
    std::string name = meta.className();
    // In "ov::RecordingOptionsView" the last "::" is at 2, so the name is taken from 4 on.
    const auto colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}

} // namespace ov::Tessakit

namespace ov::NSColor {

QColor fromRGB(int red, int green, int blue, double alpha) {
    // Dividing by 255.0 keeps the fraction; an integer division would turn 128 into 0.
    return QColor::fromRgbF(float(red / 255.0), float(green / 255.0), float(blue / 255.0), float(alpha));
}

QColor fromHex(unsigned hex, double alpha) {
    // 0xFF8000 gives 255, 128 and 0; bits above the lowest 24 are masked away.
    return fromRGB(int((hex >> 16) & 0xFF), int((hex >> 8) & 0xFF), int(hex & 0xFF), alpha);
}

} // namespace ov::NSColor

namespace ov::NSView {

std::optional<QColor> layerBackgroundColor(const platform::LayerHost& view) {
    return view.hasLayer() ? view.layer()->backgroundColor : std::nullopt;
}

void setLayerBackgroundColor(platform::LayerHost& view, std::optional<QColor> color) {
    ensureLayer(view).backgroundColor = std::move(color);
    view.widget()->update();
}

platform::Layer& ensureLayer(platform::LayerHost& view) { return view.ensureLayer(); }

void pinLoadedView(QWidget& host, QWidget* view) {
    auto* layout = qobject_cast<QVBoxLayout*>(host.layout());
    if (!layout) {
        layout = new QVBoxLayout(&host);
        // The style's default margins would otherwise leave a gap around the view.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    layout->addWidget(view);
}

QImage snapshotImage(QWidget& view) {
    if (view.size().isEmpty()) {
        return {};
    }
    // The image is in device pixels: at a ratio of 2, a 100 by 50 view gives 200 by 100.
    return view.grab().toImage();
}

void slideView(QWidget& view, const QRect& target, bool animated, QPointer<QPropertyAnimation>& animation) {
    view.raise();
    if (animation) animation->stop();
    if (!animated) {
        view.setGeometry(target);
        return;
    }
    // With no start value the slide begins at the current geometry, so one that interrupts another
    // carries on from where that stopped.
    animation = new QPropertyAnimation(&view, "geometry", &view);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InQuad);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace ov::NSView

namespace ov::NSCursor {

Qt::CursorShape current() {
    const QCursor* top = QGuiApplication::overrideCursor();
    return top ? top->shape() : Qt::ArrowCursor;
}

void pushIfNotCurrent(const QCursor& cursor) {
    const QCursor* top = QGuiApplication::overrideCursor();
    // Only shapes are compared, so pushing the shape already on top adds nothing and one pop
    // undoes both calls.
    if (!top || top->shape() != cursor.shape()) {
        QGuiApplication::setOverrideCursor(cursor);
    }
}

void popIfCurrent(const QCursor& cursor) {
    const QCursor* top = QGuiApplication::overrideCursor();
    if (top && top->shape() == cursor.shape()) {
        QGuiApplication::restoreOverrideCursor();
    }
}

} // namespace ov::NSCursor

namespace ov::NSTableView {

namespace {
std::set<int> selectedRows(const QItemSelectionModel& table) {
    std::set<int> rows;
    // A row is listed only when all its columns are selected; the set keeps the numbers ascending.
    for (const QModelIndex& index : table.selectedRows()) {
        rows.insert(index.row());
    }
    return rows;
}
} // namespace

bool hasSelectedRow(const QItemSelectionModel& table) { return !selectedRows(table).empty(); }
bool isSingleSelection(const QItemSelectionModel& table) { return selectedRows(table).size() == 1; }
bool isMultipleSelection(const QItemSelectionModel& table) { return selectedRows(table).size() > 1; }

void ExtensionTableViewDelegate::handleSelectionChange(QItemSelectionModel& table) const {
    const std::set<int> rows = selectedRows(table);
    if (rows.empty()) {
        return;
    }
    // Several rows without a `multiSelection` handler call nothing, even when `singleSelection` is
    // set.
    if (rows.size() == 1 && singleSelection) {
        singleSelection(table, *rows.begin());
    } else if (multiSelection) {
        multiSelection(table, rows);
    }
}

} // namespace ov::NSTableView
