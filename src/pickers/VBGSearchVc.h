#pragma once

#include "foundation/controls/CollectionViewControllers.h"
#include "foundation/controls/NSLabel.h"
#include "library/VideoLibraryGrid.h"
#include "pickers/PickerDelegates.h"
#include "pickers/VBGSearchModel.h"
#include "platform/ui/PushButton.h"

#include <QLineEdit>

namespace ov {

// The background search sheet over the whole picker: Back, the search field (Return searches a
// text of more than 3 characters) and the results as a library grid of
// `VideoLibraryCollectionViewCell`s. Clicking a result marks it with a green border, hands it back
// to the picker, which applies it, and closes the sheet; Back closes it with nothing handed back.
// Make it with makeView.
class VBGSearchVc : public BaseCollectionViewController, public CollectionViewDataSource {
    Q_OBJECT
public:
    explicit VBGSearchVc(std::int64_t categoryId, QWidget* parent = nullptr);
    void setupView() override;

    VBGSearchModel& viewModel() { return model_; }
    VBGsetdelegate* delegate = nullptr;

    std::optional<QVariantList> items() const override { return QVariantList(); }
    int numberOfItems(CollectionView&) override { return model_.count(); }
    QWidget* makeItem(CollectionView&, int index) override;

    QLineEdit* titleTextField() const { return titleTextField_; }
    platform::PushButton* backButton() const { return backButton_; }
    NSLabel* noData() const { return noData_; }
    VideoLibraryCollectionViewCell* cell(int index) const;
    // The result clicked last (−1: none).
    int isselected() const { return isselected_; }

    void textFieldDidChange();
    void selectItem(int index);
    Q_INVOKABLE void backClicked();

protected:
    QRect contentFrame() const override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void handleSearchResponse();
    void markSelection(VideoLibraryCollectionViewCell& cell, int index) const;

    VBGSearchModel model_;
    QLineEdit* titleTextField_ = nullptr;
    platform::PushButton* backButton_ = nullptr;
    NSLabel* noData_ = nullptr;
    int isselected_ = -1;
};

} // namespace ov
