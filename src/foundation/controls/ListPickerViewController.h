#pragma once

#include "foundation/controls/ScrollView.h"
#include "platform/ui/PushButton.h"
#include "platform/ui/View.h"

#include <QImage>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace ov {

// One row of a list picker.
struct ListPickerItem {
    QString title;
    std::optional<QString> subtitle; // not shown; it makes the row taller
    QImage image;                    // not shown
};

// A small panel listing text items, one per row, each with an unchecked or checked mark, a
// close button in its top-right corner, and a completion that receives the picked row. Picking
// a row or pressing close hides the panel (close does not call the completion); its owner
// keeps or deletes it.
class ListPickerViewController : public platform::View {
    Q_OBJECT
public:
    ListPickerViewController(const QString& title, std::vector<ListPickerItem> items, QWidget* parent = nullptr);

    // The view-did-load steps.
    void setupView() override;

    const std::vector<ListPickerItem> menuItems;
    bool shouldEnableScroll = true;
    bool shouldAddFooterView = true;
    std::optional<qreal> imageCornerRadius;
    ScrollView* scrollView() const { return scrollView_; }
    // Made on first use.
    platform::PushButton* closeButton();
    const int tableViewCellSize;
    // The row shown checked (−1: none); set it before the picker is shown.
    int selectedIndex = -1;
    std::function<void(int)> completionHandler;
    QString title() const { return windowTitle(); }
    QSize preferredContentSize() const { return preferredContentSize_; }

    static qreal getViewControllerHeightWithNumberOfItems(qreal count);
    Q_INVOKABLE void closeButtonClicked();
    // The rows as laid out (for the table's width and the fonts).
    int rowHeight(int row) const;
    const std::vector<QWidget*>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildRows();
    void layoutContent();
    void updateMarks();
    void select(int row);

    ScrollView* scrollView_;
    QWidget* tableView_;
    platform::PushButton* closeButton_ = nullptr;
    std::vector<QWidget*> rows_;
    QSize preferredContentSize_;
    int shownSelection_ = -1;
    bool marksApplied_ = false;
};

} // namespace ov
