#pragma once

#include "foundation/controls/DesignationButton.h"
#include "foundation/controls/ListPickerViewController.h"
#include "foundation/controls/NSLabel.h"
#include "foundation/controls/OVButton.h"
#include "library/VideoLibraryGrid.h"
#include "pickers/LibraryListing.h"
#include "pickers/PickerDelegates.h"
#include "pickers/VirtualBackgroundChoice.h"
#include "platform/ui/ImageView.h"

#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>

namespace ov {

class VBGFilterVc;
class VBGSearchVc;

// The media library picker of the template screens, on the library grid (its view model, two
// columns of `VideoLibraryCollectionViewCell`s and `ImageLibraryCollectionViewCell`s 250 points
// high, pages of 20, shimmering placeholders while an empty list loads): a bar with Cancel, the
// search field and (for backgrounds) Apply, and a header with the category button and, for
// backgrounds, the filter bar ("Filter By", "Search"). Each item carries the mark of its kind;
// the chosen background has a 2-point border. It lies over the screen that opens it and hides
// itself when done (`onDismiss` tells its opener). What it lists is `listing()`'s, the chosen
// background and its apply `choice()`'s. Make it with makeView.
class VideoLibraryViewController : public VideoLibraryGridController, public FilterDelegate, public VBGsetdelegate {
    Q_OBJECT
public:
    using Mode = LibraryListing::Mode;
    static constexpr int topBarHeight = 45;
    static constexpr int itemHeight = 250;
    static const QColor pickerOrange;

    explicit VideoLibraryViewController(Mode mode, QWidget* parent = nullptr,
                                        std::unique_ptr<OneShotClock> clock = nullptr);
    ~VideoLibraryViewController() override;

    void setupView() override;

    LibraryListing& listing() { return listing_; }
    VirtualBackgroundChoice& choice() { return choice_; }
    // The video a background is applied to.
    std::int64_t virtualassetId = 0;
    TemplateDelegate* delegate = nullptr;
    BackDel* backdelegate = nullptr;
    // Called with a picked video (import modes) before the delegate hears of it.
    std::function<void(const Video&)> videoPickerHandler;
    // The picker hid itself (Cancel, or a pick in an import mode).
    std::function<void()> onDismiss;
    // Modal alerts (tests answer them): message, informative text, buttons; the answer's code.
    std::function<int(const QString&, const QString&, const QStringList&)> runAlert;

    void refreshList() override;
    void showEmptyState() override;

    // FilterDelegate, VBGsetdelegate
    void applyFilter(MediaContentType type) override;
    void didPickVirtualBackground(const LibrariesArray& item) override;

    Q_INVOKABLE void dismissVC();
    Q_INVOKABLE void showCategories();
    Q_INVOKABLE void uploadbackground();
    Q_INVOKABLE void vwClicked();
    Q_INVOKABLE void searchlbClicked();
    void selectItems(const Video& item);
    // Lists `category` from its first page (the masked list ends here).
    void selectCategory(const Category& category);

    DesignationButton* categoriesButton() const { return categoriesButton_; }
    OVButton* cancelButton() const { return cancelButton_; }
    OVButton* applyButton() const { return applyButton_; }
    QLineEdit* searchController() const { return searchController_; }
    QWidget* filterView() const { return filterView_; }
    NSLabel* filterbyLb() const { return filterbyLb_; }
    NSLabel* searchlb() const { return searchlb_; }
    ListPickerViewController* categoryList() const { return categoryList_; }
    VBGFilterVc* filterSheet() const;
    VBGSearchVc* searchSheet() const;
    // The grid's item at `index` (none for a placeholder or outside the list).
    platform::View* cell(int index) const;
    // The kind's mark on an item.
    platform::ImageView* overlay(int index) const;
    bool isHighlighted(int index) const;

protected:
    QRect contentFrame() const override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool showsAsImage(const Video& video) const override;
    void itemMade(QWidget& item, const Video& video, int index) override;
    bool listsWholeInOneAnswer() const override { return listing_.isWholeInOneAnswer(); }
    void showError(const OVError& error) override;
    void didShowPage() override { updateHeader(); }

private:
    void buildBars();
    void layoutBars();
    void updateHeader();
    void updateHighlights();
    void applyHighlight(platform::View& item, const Video& video) const;
    void listingChanged(bool emptied, bool withCategories);
    void searchTextEdited(const QString& text);
    // Also the field's clear button, which the listing follows at once.
    void searchTextChanged(const QString& text);
    int alert(const QString& message, const QString& informative);

    LibraryListing listing_;
    VirtualBackgroundChoice choice_;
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
