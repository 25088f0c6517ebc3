/*
 * Builds all rows at once from the two data callbacks, stacks them at a fixed height and turns a
 * press and release into a selection. The callbacks must be set before `reloadData`, which has to
 * run again when the data or `rowHeight` changes. Between reloads the stored rows alone decide
 * counting, hit testing and painting.
 */
#include "templates/MusicTableView.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

namespace ov {

MusicTableView::MusicTableView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StyledBackground, false);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
}

void MusicTableView::reloadData() {
    // Rows are deleted at once, so a reload must not start inside a row's own event handler. One
    // destroyed elsewhere reads as null here, which `delete` accepts.
    for (auto& row : rows_) delete row.data();
    rows_.clear();
    const int count = numberOfRows ? numberOfRows() : 0;
    for (int i = 0; i < count; ++i) {
        QWidget* view = viewForRow ? viewForRow(i) : nullptr;
        if (view) {
            view->setParent(this);
            view->show();
        }
        // A null view is stored too, so that indexes keep matching row numbers.
        rows_.emplace_back(view);
    }
    setMinimumHeight(rowCount() * rowHeight);
    placeRows();
    update();
}

QWidget* MusicTableView::viewAtRow(int row) const {
    if (row < 0 || row >= rowCount()) return nullptr;
    return rows_[static_cast<std::size_t>(row)].data();
}

int MusicTableView::rowAt(QPoint point) const {
    // A negative y must go before the division: -5 / 60 is 0 and would hit the first row.
    if (point.y() < 0 || point.x() < 0 || point.x() >= width()) return -1;
    const int row = point.y() / rowHeight;
    return row < rowCount() ? row : -1;
}

void MusicTableView::placeRows() {
    for (int i = 0; i < rowCount(); ++i) {
        // With grid lines, each row leaves its last line to the grid.
        if (auto* view = viewAtRow(i)) view->setGeometry(0, i * rowHeight, width(), rowHeight - (gridColor ? 1 : 0));
    }
}

void MusicTableView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeRows();
}

void MusicTableView::mousePressEvent(QMouseEvent* event) {
    // -2 means no left press is pending, -1 a left press outside the rows.
    pressedRow_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -2;
    event->accept();
}

void MusicTableView::mouseReleaseEvent(QMouseEvent* event) {
    const int pressed = std::exchange(pressedRow_, -2);
    if (event->button() != Qt::LeftButton || pressed == -2) return;
    const int row = rowAt(event->position().toPoint());
    if (!selectionDidChange) return;
    if (row >= 0 && row == pressed) {
        selectionDidChange({row});
    } else if (row < 0 && pressed < 0) {
        // Only -1 is left here for `pressed`, so both ends of the click were off the rows.
        selectionDidChange({});
    }
}

void MusicTableView::paintEvent(QPaintEvent*) {
    if (!gridColor) return;
    QPainter painter(this);
    painter.setPen(QPen(*gridColor, 1));
    for (int i = 1; i <= rowCount(); ++i) {
        // With 60-point rows the first line is at y 59, just below the row's 59-point view.
        const int y = i * rowHeight - 1;
        painter.drawLine(0, y, width(), y);
    }
}

} // namespace ov
