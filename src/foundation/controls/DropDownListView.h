#pragma once

#include "foundation/controls/BaseNSControl.h"
#include "platform/ui/ImageView.h"

#include <QLabel>
#include <QRectF>
#include <QWidget>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace ov {

// One choice of a drop-down list. Two items are equal when their ids are.
struct DropDownListItem {
    QString id;
    QString name;
    std::optional<QString> additionalInfoButtonText;
    bool isSelected = false;
    std::any associatedObject; // the owner's payload, handed back on selection

    bool operator==(const DropDownListItem& other) const { return id == other.id; }
};

// Where a list of `listHeight` opens against `anchor`, both with y up in one space, inside
// `room` (the screen's available area in that space): below when there is more than 10 points
// to spare under the anchor, else above when there is more than 10 points to spare over it,
// else below. The list touches the anchor and is as wide as it.
struct DropDownPlacement {
    static bool opensBelow(const QRectF& anchor, const QRectF& room, qreal listHeight);
    static QRectF frame(const QRectF& anchor, qreal listHeight, bool below);
};

// One row of the list: the item's name, an optional short secondary text and a check mark for
// the selected item; a light highlight under the pointer (or the keyboard).
class DropDownItemView : public BaseNSControl {
    Q_OBJECT
public:
    explicit DropDownItemView(QWidget* parent = nullptr);

    QLabel* label() const { return label_; }
    platform::ImageView* imageView() const { return imageView_; }
    QLabel* secondaryActionLabel() const { return secondaryActionLabel_; }
    // The hover highlight, made on first use.
    platform::Layer& alphaLayer();
    qreal imageViewWidth() const { return imageViewWidth_; }
    qreal secondaryLabelWidth() const { return secondaryLabelWidth_; }
    const std::optional<DropDownListItem>& dropDownItem() const { return dropDownItem_; }
    bool isInActive = false; // set when another view covered the row at entry; never cleared

    void configure(const DropDownListItem& item);
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return alphaLayer_ && alphaLayer_->opacity > 0; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void placeContent();

    QLabel* label_;
    platform::ImageView* imageView_;
    QLabel* secondaryActionLabel_;
    std::unique_ptr<platform::Layer> alphaLayer_;
    qreal secondaryLabelWidth_ = 30;
    qreal imageViewWidth_ = 20;
    std::optional<DropDownListItem> dropDownItem_;
};

// The pop-up list of a drop-down field: a white rounded panel with a soft shadow holding one
// 30-point row per item. It opens as a pop-up window below the anchor, or above it when the
// anchor's screen has no room below. A click on a row, or Return on the highlighted row,
// reports the item and closes the list; a click outside it or Escape closes it; the arrow
// keys, Home and End move the highlight. `dismissHandler` runs once per close.
class DropDownListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int rowHeight = 30;
    // Room around the panel for its shadow.
    static constexpr int shadowMargin = 4;

    DropDownListView();
    ~DropDownListView() override;

    std::vector<DropDownListItem> items;
    qreal cornerRadius = 6;
    std::function<void()> dismissHandler;
    std::function<void(const DropDownListItem&)> didSelectedObject;

    // Sizes and places the list against `anchor` (below with true, above with false, chosen by
    // the room on the anchor's screen without a placement), loads the rows and opens it.
    void present(QWidget* anchor, std::optional<bool> below, const std::vector<DropDownListItem>& newItems);
    // Rebuilds the rows from `items`.
    void reloadItems();
    // Closes the list when the global point lies outside it (for owners that forward clicks).
    void dismissOnOutsideClick(const QPointF& globalPosition);
    Q_INVOKABLE void dropdownItemClicked(ov::BaseNSControl* sender);

    // The panel in global coordinates (the window less its shadow margin).
    QRect listFrame() const;
    const std::vector<DropDownItemView*>& rows() const { return rows_; }
    int highlightedRow() const { return highlighted_; }
    bool isOpen() const { return isVisible(); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void highlight(int row);
    void dismiss();

    QWidget* panel_;
    QVBoxLayout* stackView_;
    std::vector<DropDownItemView*> rows_;
    int highlighted_ = -1;
    bool open_ = false;
};

} // namespace ov
