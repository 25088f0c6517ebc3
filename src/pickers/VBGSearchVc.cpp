/*
 * Passes text and picks between the user and the search model. Return sends the field's text to
 * commitText; the model's onResults leads to handleSearchResponse, which rebuilds the grid through
 * numberOfItems and makeItem. A click goes through selectItem, which redraws the borders, hides
 * the sheet and then calls the delegate. The items live in the model's reply alone, and
 * isselected_ is an index into it, so it is reset when the grid is rebuilt.
 */
#include "pickers/VBGSearchVc.h"

#include "Tessakit/Localized.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/WindowSizes.h"
#include "pickers/PickerStyle.h"

#include <QEvent>

namespace ov {

namespace {

constexpr int fieldTop = 10;
constexpr int fieldHeight = 50;
constexpr int backWidth = 60;

} // namespace

VBGSearchVc::VBGSearchVc(std::int64_t categoryId, QWidget* parent)
    : BaseCollectionViewController(parent), model_(categoryId) {
    resize(videoFlowsWindowSize.size());
}

void VBGSearchVc::setupView() {
    BaseCollectionViewController::setupView();
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    NSView::setLayerBackgroundColor(*collectionView(), QColor(Qt::white));
    collectionView()->dataSource = this;
    collectionView()->isSelectable = true;
    VideoLibraryGridLayout().install(*collectionView());
    collectionView()->didSelectItem = [this](int index) { selectItem(index); };

    backButton_ = new platform::PushButton(this);
    backButton_->setAttributedTitle(
        platform::PushButton::AttributedTitle{"Back", QColor(0xff, 0x95, 0x00), pickers::systemFont(14)});
    backButton_->setFlat(true);
    connect(backButton_, &QPushButton::clicked, this, &VBGSearchVc::backClicked);

    titleTextField_ = new QLineEdit(this);
    titleTextField_->setPlaceholderText(QString::fromStdString(Tessakit::localized("ov.mobile.common.search")));
    titleTextField_->setStyleSheet("QLineEdit { border: 1px solid rgb(177, 177, 177); padding: 0 8px; }");
    connect(titleTextField_, &QLineEdit::returnPressed, this, &VBGSearchVc::textFieldDidChange);

    noData_ = pickers::makeLabel(this, "No Data", 18, Qt::black);
    noData_->setAlignment(Qt::AlignCenter);
    noData_->hide();
    model_.onResults = [this] { handleSearchResponse(); };
}

// The grid starts 20 below the field, at 10 + 50 + 20 = 80: a 600 by 400 sheet gives it 590 by
// 320. The clamps keep a very small sheet from giving a negative size.
QRect VBGSearchVc::contentFrame() const {
    const int top = fieldTop + fieldHeight + 20;
    return QRect(5, top, std::max(0, width() - 10), std::max(0, height() - top));
}

void VBGSearchVc::resizeEvent(QResizeEvent* event) {
    // A resize may come before setupView has made the controls.
    if (titleTextField_) {
        backButton_->setGeometry(15, fieldTop + 8, backWidth, 34);
        // At width 600 the field runs from 85 to 585, which leaves the same margin of 15 as on the
        // left.
        titleTextField_->setGeometry(15 + backWidth + 10, fieldTop, width() - 30 - backWidth - 10, fieldHeight);
        noData_->setGeometry(rect());
    }
    BaseCollectionViewController::resizeEvent(event);
}

QWidget* VBGSearchVc::makeItem(CollectionView& collectionView, int index) {
    const auto* item = model_.item(index);
    if (!item) return new QWidget;
    auto* cell = platform::makeView<VideoLibraryCollectionViewCell>();
    cell->resize(collectionView.itemSize);
    cell->configureWithLibraryItem(*item, false);
    // A cell built after a pick gets its border here, not only in selectItem.
    markSelection(*cell, index);
    return cell;
}

void VBGSearchVc::markSelection(VideoLibraryCollectionViewCell& cell, int index) const {
    // The result being applied: a green border; every other one none.
    auto& layer = NSView::ensureLayer(cell);
    if (index == isselected_) {
        layer.borderWidth = 2;
        layer.borderColor = QColor(34, 178, 0);
        layer.cornerRadius = 4;
    } else {
        layer.borderWidth = 0;
    }
    cell.update();
}

VideoLibraryCollectionViewCell* VBGSearchVc::cell(int index) const {
    if (index < 0 || index >= collectionView()->numberOfItems()) return nullptr;
    // The plain widget makeItem gives for a missing item casts to null, so callers must check.
    return qobject_cast<VideoLibraryCollectionViewCell*>(collectionView()->item(index));
}

void VBGSearchVc::textFieldDidChange() { model_.commitText(titleTextField_->text().toStdString()); }

// Runs after a failed reply too: the model then still holds the old list, which is shown again
// without a selection.
void VBGSearchVc::handleSearchResponse() {
    // Reset before reloadData, because makeItem marks new cells by this index.
    isselected_ = -1; // a new list
    const bool empty = model_.showsNoData();
    scrollview()->setVisible(!empty);
    collectionView()->reloadData();
    layoutContent();
    noData_->setVisible(empty);
    if (empty) noData_->raise();
}

void VBGSearchVc::selectItem(int index) {
    const auto* item = model_.item(index);
    if (!item) return;
    isselected_ = index;
    // The items stay (the click is still being delivered to one): only their borders change.
    for (int i = 0; i < collectionView()->numberOfItems(); ++i) {
        if (auto* result = cell(i)) markSelection(*result, i);
    }
    // A copy, so the pick stays valid if the delegate's work leads to a new reply in the model.
    const LibrariesArray picked = *item;
    hide();
    if (delegate) delegate->didPickVirtualBackground(picked);
}

void VBGSearchVc::backClicked() { hide(); }

} // namespace ov
