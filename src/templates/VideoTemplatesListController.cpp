/*
 * Shows the video templates as a grid of cells and opens the one the user clicks. setupView
 * connects the grid and the view model's two bindables to the controller before it asks for the
 * first list; each answer then arrives in showTemplates or showError, which also drive the empty
 * view and the spinner. The grid reads its rows through the data source methods, and these take
 * them from the view model's bindable, so the controller keeps no copy of the list. A click ends
 * in the openTemplate handler.
 */
#include "templates/VideoTemplatesListController.h"

#include "Tessakit/Localized.h"
#include "Tessakit/ViewHelpers.h"
#include "foundation/EventTracker.h"
#include "library/ImageManager.h"
#include "platform/ui/ImageAssets.h"

#include <QEnterEvent>
#include <QPointer>

namespace ov {

// --- The cell

VideoTemplatesCollectionViewCell::VideoTemplatesCollectionViewCell(QWidget* parent) : platform::View(parent) {}

void VideoTemplatesCollectionViewCell::setupView() {
    auto& layer = ensureLayer();
    layer.backgroundColor = QColor(Qt::white);
    previewImage_ = platform::makeView<platform::ImageView>(this);
    previewImage_->setObjectName(QStringLiteral("previewImage"));
    previewImage_->ensureLayer().backgroundColor = QColor(Qt::black);
    previewImage_->ensureLayer().cornerRadius = 10;
    previewImage_->setImageScaling(platform::ImageScaling::proportionallyUpOrDown);
    auto makeText = [this](int size, QFont::Weight weight, const char* name) {
        auto* label = new NSLabel(this);
        label->setupView();
        label->setObjectName(QString::fromLatin1(name));
        QFont font = label->font();
        font.setPixelSize(size);
        font.setWeight(weight);
        label->setFont(font);
        return label;
    };
    title1_ = makeText(16, QFont::Medium, "title1");
    subtitle_ = makeText(14, QFont::Light, "subtitle");
    // Resized last, so that the resize event finds the picture and both texts in place whenever it
    // comes.
    resize(itemSize);
}

void VideoTemplatesCollectionViewCell::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize can arrive before setupView has made the children; there is nothing to lay out
    // then.
    if (!previewImage_) return;
    // The picture is centred vertically at the left edge; the texts start 10 points right of it,
    // the title 2 points below the picture's top, the subtitle 7 points below the title.
    const int imageWidth = width() / 3 + 20;
    // At the item size of 388 by 110 the picture is 388 / 3 + 20 = 149 wide and starts at y (110 -
    // 100) / 2 = 5; the title then sits at x 159, y 7 and the subtitle at y 5 + 2 + 24 + 7 = 38.
    const int imageTop = (height() - 100) / 2;
    previewImage_->setGeometry(0, imageTop, imageWidth, 100);
    title1_->setGeometry(imageWidth + 10, imageTop + 2, 238, 24);
    subtitle_->setGeometry(imageWidth + 10, imageTop + 2 + 24 + 7, 238, 21);
}

void VideoTemplatesCollectionViewCell::configure(const VideoTemplate& videoTemplate) {
    title1_->setText(QString::fromStdString(videoTemplate.name));
    subtitle_->setText(QStringLiteral("Created on %1").arg(QString::fromStdString(videoTemplate.creationDateText())));
    // The old picture goes first, so a template without a thumbnail address shows the black
    // background and not the picture of the template before it.
    previewImage_->setImage(QImage());
    if (videoTemplate.thumbnailURL && !videoTemplate.thumbnailURL->empty()) {
        ImageManager::shared().loadImage(videoTemplate.thumbnailURL, previewImage_);
    }
}

void VideoTemplatesCollectionViewCell::prepareForReuse() { previewImage_->setImage(QImage()); }

void VideoTemplatesCollectionViewCell::enterEvent(QEnterEvent* event) {
    platform::View::enterEvent(event);
    setCursor(Qt::PointingHandCursor);
}

void VideoTemplatesCollectionViewCell::leaveEvent(QEvent* event) {
    platform::View::leaveEvent(event);
    unsetCursor();
}

// --- The list

VideoTemplatesListController::VideoTemplatesListController(QWidget* parent)
    : PaginatedCollectionViewController(parent) {
    resize(viewSize);
}

// The handler is a function-local static, so all controllers share it; it stays empty until
// someone assigns through the returned reference.
std::function<void(const VideoTemplate&)>& VideoTemplatesListController::openTemplate() {
    static std::function<void(const VideoTemplate&)> open;
    return open;
}

void VideoTemplatesListController::setupView() {
    PaginatedCollectionViewController::setupView();
    titleLabel()->setText(QString::fromStdString(Tessakit::localized("ov.mobile.videoTemplates.list.title")));
    auto* grid = collectionView();
    // One cell and the side insets take 388 + 10 + 10 = 408 of the view's 420 points; a second
    // column would need 806.
    grid->itemSize = VideoTemplatesCollectionViewCell::itemSize;
    grid->interitemSpacing = 10;
    grid->lineSpacing = 10;
    grid->sectionInset = QMargins(10, 10, 10, 10);
    grid->isSelectable = true;
    grid->dataSource = this;
    // The grid and the view model keep these callbacks, and the model can outlive the widget
    // through viewModel(), so they hold a QPointer, which turns null once the widget is destroyed.
    QPointer<VideoTemplatesListController> self(this);
    grid->didSelectItem = [self](int index) {
        if (self) self->didSelectTemplate(index);
    };
    viewModel_->videoTemplatesBindable->observer = [self](const std::vector<VideoTemplate>& list) {
        if (self) self->showTemplates(list);
    };
    viewModel_->errorBindable->observer = [self](const OVError& error) {
        if (self) self->showError(error);
    };
    // Comes last, so that the answer finds both observers set.
    refreshList();
}

void VideoTemplatesListController::showEvent(QShowEvent* event) {
    PaginatedCollectionViewController::showEvent(event);
    refreshList();
}

void VideoTemplatesListController::refreshList() { PaginatedCollectionViewController::refreshList(); }

void VideoTemplatesListController::loadNextPage() { viewModel_->fetchTemplates(); }

// The bindable is created with an empty list, so there is a value to dereference even before the
// first answer.
const std::vector<VideoTemplate>& VideoTemplatesListController::templates() const {
    return *viewModel_->videoTemplatesBindable->value();
}

std::optional<QVariantList> VideoTemplatesListController::items() const {
    QVariantList list;
    for (const auto& t : templates()) list.append(QVariant::fromValue(static_cast<qlonglong>(t.id)));
    return list;
}

int VideoTemplatesListController::numberOfItems(CollectionView&) { return static_cast<int>(templates().size()); }

QWidget* VideoTemplatesListController::makeItem(CollectionView& collectionView, int index) {
    auto* cell = platform::makeView<VideoTemplatesCollectionViewCell>(&collectionView);
    cell->configure(templates().at(static_cast<std::size_t>(index)));
    return cell;
}

void VideoTemplatesListController::showTemplates(const std::vector<VideoTemplate>& list) {
    collectionView()->reloadData();
    if (!list.empty()) {
        noDataView()->actionButtonHandler = nullptr;
        noDataView()->removeFromSuperview();
    } else {
        noDataView()->configure(collectionView(),
                                NoDataView::Type1{platform::namedImage("Empty-state"), QStringLiteral("No video flows"),
                                                  QStringLiteral("Your team has not published a video flow yet.")});
    }
    activityIndicator()->stopAnimating();
    // One answer carries the whole list, as fetchTemplates asks for no page, so there is nothing
    // further to load.
    paging.hasMoreRows = false;
    paging.isLoadMoreInProgress = false;
}

void VideoTemplatesListController::showError(const OVError& error) {
    const QImage image = platform::namedImage(error.type == ErrorType::noNetwork ? "internet" : "Something-went-wrong");
    noDataView()->configure(
        collectionView(),
        NoDataView::Type2{image, QString::fromStdString(error.localizedDescription), QStringLiteral("Retry")});
    activityIndicator()->stopAnimating();
    QPointer<VideoTemplatesListController> self(this);
    noDataView()->actionButtonHandler = [self](NoDataView* view) {
        if (self) self->retryFromNoDataView(view);
    };
}

void VideoTemplatesListController::didSelectTemplate(int index) {
    if (index < 0 || index >= numberOfItems(*collectionView())) return;
    EventTracker::track("macOS_VideoFlowSelected");
    // A copy, so the handler keeps a valid template even if a new answer replaces the list while
    // it runs.
    const VideoTemplate chosen = templates().at(static_cast<std::size_t>(index));
    if (openTemplate()) openTemplate()(chosen);
}

} // namespace ov
