#pragma once

#include "foundation/controls/CollectionViewControllers.h"
#include "foundation/controls/DesignationButton.h"
#include "foundation/controls/ListPickerViewController.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "pickers/LibraryPickerCell.h"
#include "pickers/PickerDelegates.h"
#include "pickers/VideoLibraryPickerModel.h"
#include "platform/ui/ImageView.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>

namespace ov {

class VBGFilterVc;
class VBGSearchVc;

// The media library picker of the template screens: a paged two-column grid of the library's
// items under a bar with Cancel, the search field and (for backgrounds) Apply, and a header with
// the category button and, for backgrounds, the filter bar ("Filter By", "Search"). It lies over
// the screen that opens it and hides itself when done (`onDismiss` tells its opener). Its logic
// is `VideoLibraryPickerModel`'s. Make it with makeView.
class VideoLibraryViewController : public PaginatedCollectionViewController,
                                   public FilterDelegate,
                                   public VBGsetdelegate {
    Q_OBJECT
public:
    static constexpr int topBarHeight = 45;
    static const QColor pickerOrange;

    explicit VideoLibraryViewController(VideoLibraryPickerModel::Mode mode, QWidget* parent = nullptr,
                                        std::unique_ptr<OneShotClock> clock = nullptr);

    void setupView() override;

    VideoLibraryPickerModel& viewModel() { return model_; }
    TemplateDelegate* delegate = nullptr;
    BackDel* backdelegate = nullptr;
    // Called with a picked video (import modes) before the delegate hears of it.
    std::function<void(const Video&)> videoPickerHandler;
    // The picker hid itself (Cancel, or a pick in an import mode).
    std::function<void()> onDismiss;
    // Modal alerts (tests answer them): message, informative text, buttons; the answer's code.
    std::function<int(const QString&, const QString&, const QStringList&)> runAlert;

    std::optional<QVariantList> items() const override;
    void refreshList() override;
    void loadNextPage() override;
    void showEmptyState() override;
    void showError(const OVError& error);
    void scrollViewDidScroll(ScrollView& scrollView) override;
    int numberOfItems(CollectionView&) override;
    QWidget* makeItem(CollectionView&, int index) override;
    QSize footerSize(CollectionView& collectionView) override;

    // FilterDelegate, VBGsetdelegate
    void applyFilter(MediaContentType type) override;
    void didPickVirtualBackground(const LibrariesArray& item) override;

    Q_INVOKABLE void dismissVC();
    Q_INVOKABLE void showCategories();
    Q_INVOKABLE void uploadbackground();
    Q_INVOKABLE void vwClicked();
    Q_INVOKABLE void searchlbClicked();
    void selectItems(int index);

    DesignationButton* categoriesButton() const { return categoriesButton_; }
    OVButton* cancelButton() const { return cancelButton_; }
    OVButton* applyButton() const { return applyButton_; }
    QLineEdit* searchController() const { return searchController_; }
    QWidget* filterView() const { return filterView_; }
    NSLabel* filterbyLb() const { return filterbyLb_; }
    NSLabel* searchlb() const { return searchlb_; }
    ListPickerViewController* categoryList() const { return categoryList_; }
    VBGFilterVc* filterSheet() const { return filterSheet_; }
    VBGSearchVc* searchSheet() const { return searchSheet_; }
    LibraryPickerCell* cell(int index) const;

protected:
    QRect contentFrame() const override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildBars();
    void layoutBars();
    void updateHeader();
    void updateHighlights();
    void reloadGrid();
    void stopSpinner();
    void syncPaging();
    int alert(const QString& message, const QString& informative);

    VideoLibraryPickerModel model_;
    QWidget* buttonContainerView_ = nullptr;
    OVButton* cancelButton_ = nullptr;
    OVButton* applyButton_ = nullptr;
    QLineEdit* searchController_ = nullptr;
    bool clearedByTyping_ = false;
    DesignationButton* categoriesButton_ = nullptr;
    QWidget* filterView_ = nullptr;
    QWidget* filterstack_ = nullptr;
    platform::ImageView* filImg_ = nullptr;
    NSLabel* filterbyLb_ = nullptr;
    NSLabel* searchlb_ = nullptr;
    QPointer<ListPickerViewController> categoryList_;
    QPointer<VBGFilterVc> filterSheet_;
    QPointer<VBGSearchVc> searchSheet_;
};

} // namespace ov
