#include "pickers/VideoLibraryViewController.h"

#include "Tessakit/Localized.h"
#include "Tessakit/ViewHelpers.h"
#include "library/ImageManager.h"
#include "pickers/PickerStyle.h"
#include "pickers/VBGFilterVc.h"
#include "pickers/VBGSearchVc.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ImageAssets.h"

#include <QMouseEvent>

namespace ov {

namespace {

constexpr int itemHeight = 250;
constexpr int headerHeight = 137; // categories button and filter bar under the top bar
constexpr int shortHeaderHeight = 95;

QString qs(const std::string& text) { return QString::fromStdString(text); }

OVButton* makeBarButton(QWidget* parent, const QString& title) {
    auto* button = new OVButton(parent);
    button->setText(title);
    button->setTitleColor(QColor(0xff, 0x95, 0x00)); // the system orange
    button->setBordered(false);
    button->setCornerRadius(10);
    button->updateAttributedTitle();
    return button;
}

} // namespace

// VideoLibraryViewController

const QColor VideoLibraryViewController::pickerOrange(244, 122, 88);

VideoLibraryViewController::VideoLibraryViewController(VideoLibraryPickerModel::Mode mode, QWidget* parent,
                                                       std::unique_ptr<OneShotClock> clock)
    : PaginatedCollectionViewController(parent), model_(mode, std::move(clock)) {
    resize(650, 650);
    runAlert = [this](const QString& message, const QString& informative, const QStringList& buttons) {
        return platform::Alert::runCritical(this, message, informative, buttons);
    };
}

void VideoLibraryViewController::setupView() {
    PaginatedCollectionViewController::setupView();
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    collectionView()->itemSize = QSize(300, itemHeight);
    collectionView()->didSelectItem = [this](int index) { selectItems(index); };
    buildBars();

    model_.onRefresh = [this] {
        noDataView()->actionButtonHandler = nullptr;
        noDataView()->removeFromSuperview();
        if (model_.totalVideos().empty()) {
            activityIndicator()->raise();
            activityIndicator()->startAnimating();
        }
    };
    model_.onReload = [this] {
        stopSpinner();
        reloadGrid();
    };
    model_.onInsert = [this](int first) {
        stopSpinner();
        std::set<int> indexes;
        for (int i = first; i < static_cast<int>(model_.totalVideos().size()); ++i) indexes.insert(i);
        syncPaging();
        insertItems(indexes);
        layoutContent();
        updateHighlights();
    };
    model_.onEmpty = [this] {
        stopSpinner();
        reloadGrid();
        showEmptyState();
    };
    model_.onError = [this](const OVError& error) {
        stopSpinner();
        showError(error);
    };
    model_.onHeader = [this] { updateHeader(); };
    model_.onApplied = [this](const VBGsetupModel& answer, std::int64_t background) {
        if (backdelegate) {
            backdelegate->didApplyVirtualBackground(answer.virtualsrc.value_or(""),
                                                    std::to_string(model_.virtualassetId), background);
        }
    };
    model_.onApplyFailed = [this](const OVError& error) { alert("Error", qs(error.localizedDescription)); };

    refreshList();
}

void VideoLibraryViewController::buildBars() {
    buttonContainerView_ = new QWidget(this);
    buttonContainerView_->setAutoFillBackground(true);
    cancelButton_ = makeBarButton(buttonContainerView_, "Cancel");
    connect(cancelButton_, &QPushButton::clicked, this, &VideoLibraryViewController::dismissVC);
    searchController_ = new QLineEdit(buttonContainerView_);
    searchController_->setPlaceholderText(qs(Tessakit::localized("ov.mobile.common.search")));
    searchController_->setClearButtonEnabled(true);
    searchController_->setAttribute(Qt::WA_MacShowFocusRect, false);
    connect(searchController_, &QLineEdit::textEdited, this, [this](const QString& text) {
        clearedByTyping_ = text.isEmpty();
        model_.searchTextChanged(text.toStdString());
    });
    connect(searchController_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The field's clear button: the listing comes back at once.
        if (text.isEmpty() && !clearedByTyping_ && model_.isSearchList()) model_.searchFieldCleared();
        clearedByTyping_ = false;
    });
    if (model_.mode == VideoLibraryPickerModel::Mode::virtualBackground) {
        applyButton_ = makeBarButton(buttonContainerView_, "Apply");
        connect(applyButton_, &QPushButton::clicked, this, &VideoLibraryViewController::uploadbackground);
    }

    categoriesButton_ = new DesignationButton(this);
    categoriesButton_->setBordered(false);
    categoriesButton_->label()->setFont(pickers::systemFont(16));
    categoriesButton_->label()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextColor(*categoriesButton_->label(), pickerOrange);
    categoriesButton_->imageView1()->setImage(platform::namedImage("dropdownarrow"));
    auto& layer = categoriesButton_->ensureLayer();
    layer.borderWidth = 1.5;
    layer.borderColor = pickerOrange;
    categoriesButton_->setCornerRadius(10);
    connect(categoriesButton_, &QPushButton::clicked, this, &VideoLibraryViewController::showCategories);

    filterView_ = new QWidget(this);
    filterstack_ = new QWidget(filterView_);
    filImg_ = platform::makeView<platform::ImageView>(filterstack_);
    filImg_->setImage(platform::namedImage("filter"));
    filterbyLb_ = pickers::makeLabel(filterstack_, "Filter By", 14, QColor(72, 72, 72));
    searchlb_ = pickers::makeLabel(filterView_, "Search", 16, pickerOrange);
    for (QWidget* w : {static_cast<QWidget*>(filterstack_), static_cast<QWidget*>(filImg_),
                       static_cast<QWidget*>(filterbyLb_), static_cast<QWidget*>(searchlb_)}) {
        w->installEventFilter(this);
        w->setCursor(Qt::PointingHandCursor);
    }
    updateHeader();
}

bool VideoLibraryViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == scrollview()->viewport() && event->type() == QEvent::Resize) {
        // Two columns: (the grid's width − 30) / 2 by 250.
        collectionView()->itemSize = QSize(std::max(1, (scrollview()->viewport()->width() - 30) / 2), itemHeight);
    }
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == searchlb_) {
            searchlbClicked();
            return true;
        }
        if (watched == filterstack_ || watched == filImg_ || watched == filterbyLb_) {
            vwClicked();
            return true;
        }
    }
    return PaginatedCollectionViewController::eventFilter(watched, event);
}

void VideoLibraryViewController::layoutBars() {
    if (!buttonContainerView_) return;
    buttonContainerView_->setGeometry(0, 0, width(), topBarHeight);
    cancelButton_->setGeometry(10, 0, 70, 37);
    const int trailing = applyButton_ ? 90 : 0;
    if (applyButton_) applyButton_->setGeometry(width() - 10 - 70, 0, 70, 37);
    searchController_->setGeometry(cancelButton_->geometry().right() + 1 + 50, 5,
                                   std::max(60, width() - trailing - 50 - (cancelButton_->geometry().right() + 51)),
                                   35);
    categoriesButton_->setGeometry(15, topBarHeight + 15, width() - 30, 30);
    filterView_->setGeometry(15, categoriesButton_->geometry().bottom() + 1 + 2, width() - 30, 40);
    filterstack_->setGeometry(8, 12, 100, 16);
    filImg_->setGeometry(0, 0, 20, 16);
    filterbyLb_->setGeometry(26, -2, 74, 20);
    const int searchWidth = searchlb_->sizeHint().width();
    searchlb_->setGeometry(filterView_->width() - 10 - searchWidth, 10, searchWidth, 20);
}

QRect VideoLibraryViewController::contentFrame() const {
    const int top = model_.showsFilterBar() ? headerHeight : shortHeaderHeight;
    return QRect(0, top, width(), std::max(0, height() - top));
}

void VideoLibraryViewController::resizeEvent(QResizeEvent* event) {
    layoutBars();
    PaginatedCollectionViewController::resizeEvent(event);
}

void VideoLibraryViewController::updateHeader() {
    categoriesButton_->label()->setText(qs(model_.currentCategory().name.value_or("")));
    filterView_->setVisible(model_.showsFilterBar());
    layoutContent();
}

std::optional<QVariantList> VideoLibraryViewController::items() const {
    QVariantList list;
    for (std::size_t i = 0; i < model_.totalVideos().size(); ++i) list.append(QVariant::fromValue(int(i)));
    return list;
}

void VideoLibraryViewController::refreshList() { model_.refreshList(); }

void VideoLibraryViewController::loadNextPage() { model_.loadNextPage(); }

void VideoLibraryViewController::syncPaging() { paging = model_.paging; }

void VideoLibraryViewController::scrollViewDidScroll(ScrollView& scrollView) {
    const QRectF visible = scrollView.documentVisibleRect();
    if (model_.paging.shouldLoadMore(visible.y(), scrollView.viewport()->height(), scrollView.bottomContentInset,
                                     scrollView.documentHeight())) {
        syncPaging();
        model_.loadNextPage();
    }
}

QSize VideoLibraryViewController::footerSize(CollectionView& collectionView) {
    syncPaging();
    return PaginatedCollectionViewController::footerSize(collectionView);
}

int VideoLibraryViewController::numberOfItems(CollectionView&) { return static_cast<int>(model_.totalVideos().size()); }

QWidget* VideoLibraryViewController::makeItem(CollectionView&, int index) {
    return new LibraryPickerCell(model_.totalVideos().at(static_cast<std::size_t>(index)));
}

LibraryPickerCell* VideoLibraryViewController::cell(int index) const {
    if (index < 0 || index >= collectionView()->numberOfItems()) return nullptr;
    return qobject_cast<LibraryPickerCell*>(collectionView()->item(index));
}

void VideoLibraryViewController::reloadGrid() {
    syncPaging();
    collectionView()->reloadData();
    layoutContent();
    updateHighlights();
}

void VideoLibraryViewController::updateHighlights() {
    const auto chosen = model_.highlightedIndex();
    for (int i = 0; i < collectionView()->numberOfItems(); ++i) {
        if (auto* c = cell(i)) c->setHighlighted(chosen == i);
    }
}

void VideoLibraryViewController::stopSpinner() {
    activityIndicator()->stopAnimating();
    activityIndicator()->hide();
}

void VideoLibraryViewController::showEmptyState() {
    noDataView()->configure(scrollview(),
                            NoDataView::Type1{platform::namedImage("Empty-state"), "No videos!", "No matching videos"});
}

void VideoLibraryViewController::showError(const OVError& error) {
    if (!model_.totalVideos().empty()) {
        alert("Error", qs(error.localizedDescription));
        return;
    }
    const char* image = error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong";
    noDataView()->configure(scrollview(),
                            NoDataView::Type2{platform::namedImage(image), qs(error.localizedDescription), "Retry"});
    QPointer<VideoLibraryViewController> self(this);
    noDataView()->actionButtonHandler = [self](NoDataView* view) {
        if (self) self->retryFromNoDataView(view);
    };
}

int VideoLibraryViewController::alert(const QString& message, const QString& informative) {
    return runAlert ? runAlert(message, informative, {"Ok"}) : platform::Alert::firstButtonReturn;
}

void VideoLibraryViewController::dismissVC() {
    hide();
    if (onDismiss) onDismiss();
}

void VideoLibraryViewController::showCategories() {
    if (categoryList_) categoryList_->deleteLater();
    const auto named = model_.namedCategories();
    std::vector<ListPickerItem> rows;
    for (const auto& category : named) rows.push_back({qs(*category.name), std::nullopt, {}});
    categoryList_ = platform::makeView<ListPickerViewController>("Select a category", std::move(rows), this);
    categoryList_->selectedIndex = model_.currentCategoryRow();
    QPointer<VideoLibraryViewController> self(this);
    categoryList_->completionHandler = [self, named](int row) {
        if (!self || row < 0 || row >= static_cast<int>(named.size())) return;
        self->model_.selectCategory(named[static_cast<std::size_t>(row)]);
    };
    categoryList_->setGeometry(0, 0, width(), 300);
    categoryList_->show();
    categoryList_->raise();
}

void VideoLibraryViewController::vwClicked() {
    if (filterSheet_) filterSheet_->deleteLater();
    filterSheet_ = platform::makeView<VBGFilterVc>(model_.contentType(), this);
    filterSheet_->delegate = this;
    // The bottom strip of the picker.
    filterSheet_->setGeometry(0, height() - 250, width(), 250);
    filterSheet_->show();
    filterSheet_->raise();
}

void VideoLibraryViewController::applyFilter(MediaContentType type) {
    model_.applyFilter(type);
    updateHeader();
}

void VideoLibraryViewController::searchlbClicked() {
    if (searchSheet_) searchSheet_->deleteLater();
    searchSheet_ = platform::makeView<VBGSearchVc>(model_.currentCategory().id.value_or(0), this);
    searchSheet_->delegate = this;
    searchSheet_->setGeometry(rect());
    searchSheet_->show();
    searchSheet_->raise();
}

void VideoLibraryViewController::didPickVirtualBackground(const LibrariesArray& item) {
    model_.pickFromSearch(item);
    updateHighlights();
}

void VideoLibraryViewController::selectItems(int index) {
    if (model_.mode == VideoLibraryPickerModel::Mode::virtualBackground) {
        model_.selectItem(index);
        updateHighlights();
        return;
    }
    if (!delegate) return;
    const auto pick = model_.selectItem(index);
    if (!pick) return;
    if (!pick->isImage && videoPickerHandler) videoPickerHandler(pick->item);
    dismissVC();
    delegate->didSelectLibraryVideo(pick->isImage, pick->address, pick->item, pick->assetType);
}

void VideoLibraryViewController::uploadbackground() {
    if (model_.apply() == VideoLibraryPickerModel::ApplyOutcome::nothingChosen) {
        alert("Alert", "Please select Virtual Background..");
    }
}

} // namespace ov
