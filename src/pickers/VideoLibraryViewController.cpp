/*
 * Connects the library grid to two helpers: `listing_` decides what is listed, and `choice_` holds
 * the chosen background and sends it. Typing, filters and categories go to the listing, and its
 * `onChange` comes back to `listingChanged`, which reloads the grid; the grid then asks for its
 * pages through `fetchPage`. A tapped item goes to `selectItems`, which either marks it as the
 * chosen background or hides the picker and tells the delegate. `setupView` installs these
 * callbacks and builds the bars before it starts the first load.
 */
#include "pickers/VideoLibraryViewController.h"

#include "Tessakit/Localized.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/WindowSizes.h"
#include "foundation/controls/CollectionView.h"
#include "pickers/PickerStyle.h"
#include "pickers/VBGFilterVc.h"
#include "pickers/VBGSearchVc.h"
#include "platform/Log.h"
#include "platform/ui/Alert.h"
#include "platform/ui/ColorAssets.h"
#include "platform/ui/ImageAssets.h"

#include <QMouseEvent>

namespace ov {

namespace {

// The filter bar starts at 92 (45 top bar + 15 gap + 30 button + 2 gap) and is 40 high, so it ends
// at 132 and leaves 5 points above the grid.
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

// Two columns of items 250 points high.
VideoLibraryGridLayout pickerLayout() {
    VideoLibraryGridLayout layout;
    layout.defaultHeight = VideoLibraryViewController::itemHeight;
    return layout;
}

} // namespace

const QColor VideoLibraryViewController::pickerOrange(244, 122, 88);

// `runAlert` gets its default here and not in `setupView`, so whoever makes the picker can replace
// it afterwards.
VideoLibraryViewController::VideoLibraryViewController(Mode mode, QWidget* parent, std::unique_ptr<OneShotClock> clock)
    : VideoLibraryGridController(parent, pickerLayout()), listing_(mode, std::move(clock)) {
    resize(videoFlowsWindowSize.size());
    runAlert = [this](const QString& message, const QString& informative, const QStringList& buttons) {
        return platform::Alert::runCritical(this, message, informative, buttons);
    };
}

// These callbacks capture `this`. The members are destroyed after this body has run, so the
// callbacks are dropped first and cannot call into a half-destroyed picker.
VideoLibraryViewController::~VideoLibraryViewController() {
    listing_.onChange = nullptr;
    choice_.onApplied = nullptr;
    choice_.onApplyFailed = nullptr;
}

void VideoLibraryViewController::setupView() {
    VideoLibraryGridController::setupView();
    NSView::setLayerBackgroundColor(*this, QColor(Qt::white));
    // The grid decides when a page is needed and at which offset; the listing decides which
    // request answers it.
    fetchPage = [this](const Category& category, int offset,
                       std::function<void(Response<std::vector<Video>>)> completion) {
        listing_.fetchPage(viewModel().videosRequestManager(), category, offset, std::move(completion));
    };
    didSelectVideo = [this](const Video& item) { selectItems(item); };
    // The bars must exist before the `refreshList` below, because `updateHeader` does nothing
    // while there is no category button.
    buildBars();

    listing_.onChange = [this](bool emptied, bool withCategories) { listingChanged(emptied, withCategories); };
    viewModel().categoriesDidChange = [this] { updateHeader(); };
    // `background` is the id that was sent, which may differ from the current choice if the user
    // tapped another item while waiting. An answer without a source passes an empty string.
    choice_.onApplied = [this](const VBGsetupModel& answer, std::int64_t background) {
        if (backdelegate) {
            backdelegate->didApplyVirtualBackground(answer.virtualsrc.value_or(""), std::to_string(virtualassetId),
                                                    background);
        }
    };
    // A failed apply shows nothing: the choice stays and the user may press Apply again.
    choice_.onApplyFailed = [](const OVError& error) {
        platform::log(platform::LogLevel::warning, "pickers",
                      "the virtual background was not applied: " + error.localizedDescription);
    };

    refreshList();
}

// Runs only for edits by the user. For typed text Qt emits `textEdited` before `textChanged`, so
// the flag is already set when `searchTextChanged` looks at it.
void VideoLibraryViewController::searchTextEdited(const QString& text) {
    clearedByTyping_ = text.isEmpty();
    listing_.searchTextChanged(text.toStdString());
}

// Sees every change of the text, typed or not, and acts only when the field became empty without
// typing. Deleting the last letter of "a" sets `clearedByTyping_` first, so nothing happens here
// and the listing has only the empty text from `searchTextEdited`.
void VideoLibraryViewController::searchTextChanged(const QString& text) {
    // The field's clear button: the listing comes back at once.
    if (text.isEmpty() && !clearedByTyping_ && listing_.isSearchList()) listing_.searchFieldCleared();
    // The flag describes a single change; left set, it would make a later press of the clear
    // button look like typing.
    clearedByTyping_ = false;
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
    connect(searchController_, &QLineEdit::textEdited, this, &VideoLibraryViewController::searchTextEdited);
    connect(searchController_, &QLineEdit::textChanged, this, &VideoLibraryViewController::searchTextChanged);
    // In the import modes `applyButton_` stays null, and `layoutBars` relies on that to give its
    // room to the search field.
    if (listing_.mode == Mode::virtualBackground) {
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
    // Labels and images have no clicked signal, so their clicks are caught in `eventFilter`. The
    // icon and the text need the filter as well as their container, because a mouse event goes
    // first to the innermost widget under the pointer.
    for (QWidget* w : {static_cast<QWidget*>(filterstack_), static_cast<QWidget*>(filImg_),
                       static_cast<QWidget*>(filterbyLb_), static_cast<QWidget*>(searchlb_)}) {
        w->installEventFilter(this);
        w->setCursor(Qt::PointingHandCursor);
    }
    updateHeader();
}

// Handles the release of the left button on the two header controls and leaves everything else to
// the grid. Returning true ends the event here; otherwise a click on the icon could travel on to
// `filterstack_` and open the sheet a second time.
bool VideoLibraryViewController::eventFilter(QObject* watched, QEvent* event) {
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
    return VideoLibraryGridController::eventFilter(watched, event);
}

void VideoLibraryViewController::layoutBars() {
    // A resize can arrive before `buildBars` has made the widgets.
    if (!buttonContainerView_) return;
    buttonContainerView_->setGeometry(0, 0, width(), topBarHeight);
    cancelButton_->setGeometry(10, 0, 70, 37);
    const int trailing = applyButton_ ? 90 : 0;
    if (applyButton_) applyButton_->setGeometry(width() - 10 - 70, 0, 70, 37);
    // `QRect::right()` is the last pixel inside, hence the + 1: Cancel covers 10 to 79, so the
    // field starts at 130. At a width of 600 with Apply it is 600 - 90 - 50 - 130 = 330 wide and
    // ends at 460, 60 before Apply at 520. In a narrow window it keeps at least 60.
    searchController_->setGeometry(cancelButton_->geometry().right() + 1 + 50, 5,
                                   std::max(60, width() - trailing - 50 - (cancelButton_->geometry().right() + 51)),
                                   35);
    categoriesButton_->setGeometry(15, topBarHeight + 15, width() - 30, 30);
    filterView_->setGeometry(15, categoriesButton_->geometry().bottom() + 1 + 2, width() - 30, 40);
    filterstack_->setGeometry(8, 12, 100, 16);
    filImg_->setGeometry(0, 0, 20, 16);
    filterbyLb_->setGeometry(26, -2, 74, 20);
    const int searchWidth = searchlb_->sizeHint().width();
    // Right-aligned by its measured text width, 10 points from the bar's edge.
    searchlb_->setGeometry(filterView_->width() - 10 - searchWidth, 10, searchWidth, 20);
}

// The grid's area below the header. Without the filter bar the category button ends at 90, so 95
// leaves the same gap of 5. A window lower than the header gives a height of 0, not a negative
// one.
QRect VideoLibraryViewController::contentFrame() const {
    const int top = listing_.showsFilterBar() ? headerHeight : shortHeaderHeight;
    return QRect(0, top, width(), std::max(0, height() - top));
}

void VideoLibraryViewController::resizeEvent(QResizeEvent* event) {
    layoutBars();
    VideoLibraryGridController::resizeEvent(event);
}

// Brings the header in line with the listing and the view model. It runs after each listing
// change, when the categories arrive and after each shown page, so it must be harmless to repeat.
void VideoLibraryViewController::updateHeader() {
    if (!categoriesButton_) return;
    // The backgrounds start in the category their list names, once both have come.
    if (auto adopted = listing_.adoptDefaultCategory(viewModel().categories)) viewModel().currentCategory = *adopted;
    categoriesButton_->label()->setText(qs(viewModel().currentCategory.name.value_or("")));
    filterView_->setVisible(listing_.showsFilterBar());
    // `contentFrame` depends on whether the filter bar shows, so the grid has to be laid out again
    // after the visibility may have changed.
    layoutContent();
}

// --- Listing

void VideoLibraryViewController::refreshList() { listingChanged(false, !listing_.isSearchList()); }

// The common path of every reload. The cancel comes first so that it cannot hit the requests
// started below; `emptied` also drops the items shown so far, and `withCategories` fetches the
// categories again.
void VideoLibraryViewController::listingChanged(bool emptied, bool withCategories) {
    // Whatever was asked for the listing before is not wanted any more.
    viewModel().videosRequestManager().cancelAllRequests();
    if (emptied) emptyList();
    if (withCategories) viewModel().fetchCategories();
    updateHeader();
    // The base class is named on purpose: a plain `refreshList()` would call the override, which
    // calls `listingChanged` again without end.
    VideoLibraryGridController::refreshList();
}

// The listing hears of the choice before `isSearchList()` is asked, so the answer reflects the new
// state. The category is stored before the reload, which takes the header's title from it.
void VideoLibraryViewController::selectCategory(const Category& category) {
    listing_.categoryChosen();
    viewModel().currentCategory = category;
    listingChanged(true, !listing_.isSearchList());
}

// Starts no reload itself; the grid reloads when the listing calls `onChange`.
void VideoLibraryViewController::applyFilter(MediaContentType type) { listing_.applyFilter(type); }

// --- Items

bool VideoLibraryViewController::showsAsImage(const Video& video) const {
    // Documents are shown as still pictures, like images.
    const auto kind = libraryItemKind(video);
    return kind == LibraryItemKind::image || kind == LibraryItemKind::document;
}

void VideoLibraryViewController::itemMade(QWidget& item, const Video& video, int) {
    // The kind's mark in the thumbnail's top-left corner.
    platform::ImageView* preview = nullptr;
    if (auto* clip = qobject_cast<VideoLibraryCollectionViewCell*>(&item)) preview = clip->previewImage();
    if (auto* picture = qobject_cast<ImageLibraryCollectionViewCell*>(&item)) preview = picture->previewImage();
    // An item of neither cell class gets no mark, and `overlay` then returns null for it.
    if (preview) {
        const auto kind = libraryItemKind(video);
        auto* mark = platform::makeView<platform::ImageView>(preview);
        // `overlay` finds the mark again by this name.
        mark->setObjectName(QStringLiteral("overlay"));
        mark->setImage(platform::namedImage(overlayImageName(kind)));
        mark->setGeometry(0, 0, 30, kind == LibraryItemKind::gif ? 23 : 30);
        mark->show();
        mark->raise();
    }
    // Items can be made after the choice, for example when a further page arrives, so the border
    // is set here as well as in `updateHighlights`.
    if (auto* view = qobject_cast<platform::View*>(&item)) applyHighlight(*view, video);
}

void VideoLibraryViewController::applyHighlight(platform::View& item, const Video& video) const {
    // The chosen background: a 2-point border in the items' border colour; every other item none.
    auto& layer = NSView::ensureLayer(item);
    if (listing_.mode == Mode::virtualBackground && choice_.isChosen(video)) {
        layer.cornerRadius = 4;
        layer.borderWidth = 2;
    } else {
        // Set explicitly, because this item may have been the chosen one until now.
        layer.borderWidth = 0;
    }
    layer.borderColor = platform::namedColorAsset("primary_text_color");
    item.update();
}

// Defined here and not in the header, because reading the `QPointer` needs the complete class,
// which the header only forward-declares.
VBGFilterVc* VideoLibraryViewController::filterSheet() const { return filterSheet_; }

VBGSearchVc* VideoLibraryViewController::searchSheet() const { return searchSheet_; }

// Null while placeholders are shown, since those stand for no video, so callers can pass any index
// and test the result.
platform::View* VideoLibraryViewController::cell(int index) const {
    if (showsPlaceholders() || index < 0 || index >= collectionView()->numberOfItems()) return nullptr;
    return qobject_cast<platform::View*>(collectionView()->item(index));
}

platform::ImageView* VideoLibraryViewController::overlay(int index) const {
    auto* item = cell(index);
    return item ? item->findChild<platform::ImageView*>(QStringLiteral("overlay")) : nullptr;
}

// Reads the border that `applyHighlight` draws, so the 2 here and the width there must stay the
// same.
bool VideoLibraryViewController::isHighlighted(int index) const {
    auto* item = cell(index);
    return item && item->layer() && item->layer()->borderWidth == 2;
}

// Goes over all items, not only the new choice, so that the previous one loses its border. The
// loop stops at the shorter of grid and list, as the two may differ in length.
void VideoLibraryViewController::updateHighlights() {
    const auto& list = viewModel().totalVideos;
    for (int i = 0; i < collectionView()->numberOfItems() && i < int(list.size()); ++i) {
        if (auto* item = cell(i)) applyHighlight(*item, list[std::size_t(i)]);
    }
}

// --- States

void VideoLibraryViewController::showEmptyState() {
    noDataView()->configure(scrollview(),
                            NoDataView::Type1{platform::namedImage("Empty-state"), "No videos!", "No matching videos"});
}

void VideoLibraryViewController::showError(const OVError& error) {
    // With items on screen an alert is enough and they stay visible. Only an empty list gives its
    // whole area to the error and a Retry button.
    if (!viewModel().totalVideos.empty()) {
        alert("Error", qs(error.localizedDescription));
        return;
    }
    const char* image = error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong";
    noDataView()->configure(scrollview(),
                            NoDataView::Type2{platform::namedImage(image), qs(error.localizedDescription), "Retry"});
    // The handler may run after the picker is gone; the guarded pointer is null by then.
    QPointer<VideoLibraryViewController> self(this);
    noDataView()->actionButtonHandler = [self](NoDataView* view) {
        if (self) self->retryFromNoDataView(view);
    };
}

int VideoLibraryViewController::alert(const QString& message, const QString& informative) {
    // Without a `runAlert` the answer is as if the first button had been pressed.
    return runAlert ? runAlert(message, informative, {"Ok"}) : platform::Alert::firstButtonReturn;
}

// --- Actions

void VideoLibraryViewController::dismissVC() {
    // Hidden before the opener is told, so `onDismiss` can already show something else.
    hide();
    if (onDismiss) onDismiss();
}

void VideoLibraryViewController::showCategories() {
    // Deleted later, not at once, since the old list may still be handling an event.
    if (categoryList_) categoryList_->deleteLater();
    // The handler below keeps its own copy of these categories, so a row number still means the
    // category that was displayed even if the view model's list changes while the picker is open.
    // Each of them has a name, which the loop relies on.
    const auto named = LibraryListing::namedCategories(viewModel().categories);
    std::vector<ListPickerItem> rows;
    for (const auto& category : named) rows.push_back({qs(*category.name), std::nullopt, {}});
    categoryList_ = platform::makeView<ListPickerViewController>("Select a category", std::move(rows), this);
    categoryList_->selectedIndex = LibraryListing::rowOf(named, viewModel().currentCategory);
    QPointer<VideoLibraryViewController> self(this);
    categoryList_->completionHandler = [self, named](int row) {
        // A negative row or one past the end chooses nothing.
        if (!self || row < 0 || row >= static_cast<int>(named.size())) return;
        self->selectCategory(named[static_cast<std::size_t>(row)]);
    };
    categoryList_->setGeometry(0, 0, width(), 300);
    categoryList_->show();
    categoryList_->raise();
}

void VideoLibraryViewController::vwClicked() {
    if (filterSheet_) filterSheet_->deleteLater();
    // The sheet opens on the filter in force and reports a new one through `applyFilter`.
    filterSheet_ = platform::makeView<VBGFilterVc>(listing_.contentType(), this);
    filterSheet_->delegate = this;
    // The bottom strip of the picker.
    filterSheet_->setGeometry(0, height() - 250, width(), 250);
    filterSheet_->show();
    filterSheet_->raise();
}

void VideoLibraryViewController::searchlbClicked() {
    if (searchSheet_) searchSheet_->deleteLater();
    // A category without an id is passed as 0. The sheet covers the whole picker and reports its
    // pick through `didPickVirtualBackground`.
    searchSheet_ = platform::makeView<VBGSearchVc>(viewModel().currentCategory.id.value_or(0), this);
    searchSheet_->delegate = this;
    searchSheet_->setGeometry(rect());
    searchSheet_->show();
    searchSheet_->raise();
}

// A pick in the search sheet is applied at once, whereas a tap in the grid waits for Apply. The
// item need not be in the grid's list; then no item has a border, but the choice still holds its
// id.
void VideoLibraryViewController::didPickVirtualBackground(const LibrariesArray& item) {
    choice_.choose(item.id);
    updateHighlights();
    uploadbackground();
}

void VideoLibraryViewController::selectItems(const Video& item) {
    if (listing_.mode == Mode::virtualBackground) {
        choice_.choose(item.id);
        updateHighlights();
        return;
    }
    // Without a delegate a tap does nothing and the picker stays open.
    if (!delegate) return;
    const auto pick = LibraryPick::of(item);
    // The handler hears only of picks that are not images; the delegate hears of both.
    if (!pick.isImage && videoPickerHandler) videoPickerHandler(pick.item);
    // The picker is hidden before the delegate is called, so a screen opened by the delegate is
    // not covered by it.
    dismissVC();
    delegate->didSelectLibraryVideo(pick.isImage, pick.address, pick.item, pick.assetType);
}

// Only a missing choice is reported here. A press while an apply is still under way is ignored,
// and the outcome of a sent one arrives through `onApplied` or `onApplyFailed`.
void VideoLibraryViewController::uploadbackground() {
    if (choice_.apply(virtualassetId) == VirtualBackgroundChoice::ApplyOutcome::nothingChosen) {
        alert("Alert", "Please select Virtual Background..");
    }
}

} // namespace ov
