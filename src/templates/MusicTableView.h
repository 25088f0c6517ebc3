#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace ov {

// The one-column list of the music pickers: rows of one height, each a view its data source
// builds, stacked from the top. A click on a row (not on a control inside it) reports that row as
// the selection; a click below the rows reports an empty selection. The table sizes itself to its
// rows: it is the document of a resizable scroll view, which keeps it as wide as its viewport.
// Main thread.
class MusicTableView final : public QWidget {
    Q_OBJECT
public:
    explicit MusicTableView(QWidget* parent = nullptr);

    int rowHeight = 60;
    // Horizontal lines under each row, in `gridColor`.
    std::optional<QColor> gridColor;
    std::function<int()> numberOfRows;
    // Builds the view of a row (a child of the table, which places it).
    std::function<QWidget*(int row)> viewForRow;
    // The rows a click selected (none, or one).
    std::function<void(const std::vector<int>& rows)> selectionDidChange;

    // Builds every row again from the data source.
    void reloadData();
    int rowCount() const { return static_cast<int>(rows_.size()); }
    // The view of a row, or null when the table has none for it.
    QWidget* viewAtRow(int row) const;
    // The row under a point of the table, or -1.
    int rowAt(QPoint point) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeRows();

    std::vector<QPointer<QWidget>> rows_;
    int pressedRow_ = -2;
};

} // namespace ov
