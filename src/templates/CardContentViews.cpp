/*
 * Draws the contents of a card: a picture tile with buttons and progress laid over it, and a row
 * of choices inside a dashed frame. Both report clicks through handlers that the host sets, and an
 * unset handler is skipped. The child widgets are made in setupView, which must run before a
 * spinner is shown or options are set, and resizeEvent places them by hand. The tile's picture
 * arrives later through a download callback, which checks that the tile still exists.
 */
#include "templates/CardContentViews.h"

#include "Tessakit/ViewHelpers.h"
#include "foundation/controls/ImageTint.h"
#include "platform/http/HttpClient.h"
#include "platform/ui/ImageAssets.h"
#include "templates/ImageDownload.h"
#include "templates/VideoPlayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

namespace ov {

namespace {
QColor accentColor() { return NSColor::fromRGB(244, 122, 88); }
QColor choiceBackground() { return NSColor::fromRGB(255, 245, 245); }

} // namespace

// --- The picture tile

ImportedImageView::ImportedImageView(QWidget* parent) : platform::View(parent) {}

ImportedImageView::~ImportedImageView() {
    // Nobody is left to show the picture. The callback tests its weak pointer too, so a late
    // result does no harm.
    if (download_) download_->cancel();
}

void ImportedImageView::setupView() {
    imageView_ = platform::makeView<platform::ImageView>(this);
    imageView_->setObjectName(QStringLiteral("imageView"));
    imageView_->ensureLayer().backgroundColor = QColor(Qt::black);
    bgmBlurView_ = makeRoundContainer(this, deleteButtonSize);
    bgmBlurView_->setObjectName(QStringLiteral("bgmBlurView"));
    bgmButton_ = makeRoundImageButton(bgmBlurView_, "bgm_sound_icon", deleteButtonSize);
    connect(bgmButton_, &QAbstractButton::clicked, this, [this] { bgmButtonClicked(); });
    progressContainerView_ = platform::makeView<platform::View>(this);
    progressContainerView_->setObjectName(QStringLiteral("progressContainerView"));
    // An alpha of int(178.5) = 178, so the picture shows dimly through the cover.
    progressContainerView_->ensureLayer().backgroundColor = QColor(0, 0, 0, int(0.7 * 255));
    progressBar_ = platform::makeView<ActivityIndicator>(progressContainerView_);
    progressLabel_ = new NSLabel(progressContainerView_);
    progressLabel_->setupView();
    QFont font = progressLabel_->font();
    font.setPixelSize(15);
    progressLabel_->setFont(font);
    setTextColor(*progressLabel_, Qt::white);
    progressLabel_->setAlignment(Qt::AlignCenter);
    // Siblings made later lie on top, so the delete button stays above the progress cover and can
    // be clicked while that is up. The bgm button was made earlier and is covered.
    deleteBlurView_ = makeRoundContainer(this, deleteButtonSize);
    deleteBlurView_->setObjectName(QStringLiteral("deleteBlurView"));
    deleteButton_ = makeRoundImageButton(deleteBlurView_, "video_delete", deleteButtonSize);
    connect(deleteButton_, &QAbstractButton::clicked, this, [this] { deleteButtonClicked(); });
}

void ImportedImageView::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    // A resize can come before setupView has made the children.
    if (!imageView_) return;
    imageView_->setGeometry(rect());
    deleteBlurView_->move(10, 10);
    // Directly under the delete button, with a gap of 15.
    bgmBlurView_->move(10, 10 + deleteButtonSize + 15);
    progressContainerView_->setGeometry(rect());
    // In a tile 200 high the bar sits at y (200 - 4) / 2 = 98, and the label 16 below its lower
    // edge, at 98 + 4 + 16 = 118.
    progressBar_->setGeometry(0, (height() - 4) / 2, width(), 4);
    progressLabel_->adjustSize();
    progressLabel_->move((width() - progressLabel_->width()) / 2, progressBar_->y() + 4 + 16);
    if (activityIndicator_) activityIndicator_->setGeometry(rect());
}

void ImportedImageView::showActivityIndicator() {
    // The progress cover and the spinner are not shown together.
    progressContainerView_->hide();
    if (!activityIndicator_) activityIndicator_ = platform::makeView<ActivityIndicator>(this);
    activityIndicator_->setGeometry(rect());
    activityIndicator_->raise();
    // Raised after the spinner, which fills the whole tile and would otherwise cover the delete
    // button.
    deleteBlurView_->raise();
    activityIndicator_->startAnimating();
}

void ImportedImageView::loadImage(const std::optional<std::string>& url,
                                  std::function<void(const std::string& bytes)> completion) {
    // Without an address nothing changes: a running download goes on, the picture stays and
    // completion is not called.
    if (!url) return;
    if (download_) download_->cancel(); // the newest address decides what the tile shows
    QPointer<ImportedImageView> self(this);
    download_ = downloadImage(*url, std::chrono::seconds(30),
                              [self, completion = std::move(completion)](std::optional<DownloadedImage> picture) {
                                  if (!self) return;
                                  if (self->activityIndicator_) self->activityIndicator_->stopAnimating();
                                  // On failure the spinner has already stopped, but the tile keeps
                                  // its former picture and completion is not called.
                                  if (!picture) return;
                                  // The host gets the downloaded bytes, not the decoded picture,
                                  // and gets them before the tile shows it.
                                  if (completion) completion(picture->bytes);
                                  self->imageView_->setImage(picture->image);
                              });
}

void ImportedImageView::deleteButtonClicked() {
    if (deleteButtonHandler) deleteButtonHandler();
}

void ImportedImageView::bgmButtonClicked() {
    if (bgmButtonHandler) bgmButtonHandler();
}

// --- The chooser

namespace {

// One choice: it carries the way it stands for.
class ChooseFileButton final : public OVButton {
public:
    explicit ChooseFileButton(QWidget* parent = nullptr) : OVButton(parent) {}
    VideoTemplateCard::OptionList optionList = VideoTemplateCard::OptionList::recordVideo;
};

} // namespace

VTChooseFileView::VTChooseFileView(QWidget* parent) : platform::View(parent) {}

void VTChooseFileView::setupView() {
    auto& layer = ensureLayer();
    layer.backgroundColor = QColor(Qt::white);
    layer.shadow.color = QColor(0, 0, 0, int(0.08 * 255));
    layer.shadow.opacity = 1;
    layer.shadow.radius = 30;
    layer.shadow.offset = QPointF(0, 10);
    syncShadowEffect();
    stackView_ = new QWidget(this);
    stackView_->setObjectName(QStringLiteral("stackView"));
    auto* row = new QHBoxLayout(stackView_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
}

QString VTChooseFileView::optionCaption(VideoTemplateCard::OptionList option) {
    // The length is passed along, so the text need not end in a null character.
    return QString::fromUtf8(rawValue(option).data(), static_cast<int>(rawValue(option).size()));
}

const char* VTChooseFileView::optionIcon(VideoTemplateCard::OptionList option) {
    using Option = VideoTemplateCard::OptionList;
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added option. The three options that break share the icon returned below.
    switch (option) {
    case Option::recordVideo:
        return "record_video_icon";
    case Option::importImage:
        return "import_image_icon";
    case Option::importVideo:
    case Option::recordScreen:
    case Option::screenAndCam:
        break;
    }
    return "import_video_icon";
}

QWidget* VTChooseFileView::makeOptionView(VideoTemplateCard::OptionList option) {
    auto* container = new QWidget(stackView_);
    auto* button = new ChooseFileButton(container);
    button->optionList = option;
    button->setObjectName(QStringLiteral("chooseFileButton"));
    button->ensureLayer().backgroundColor = choiceBackground();
    button->setImage(tinted(platform::namedImage(optionIcon(option)), accentColor()));
    button->setImagePosition(platform::PushButton::ImagePosition::imageOnly);
    button->setCornerRadius(6);
    button->setBordered(false);
    button->resize(79, 79);
    QPointer<VTChooseFileView> self(this);
    // buttonClickHandler is read at the time of the click, so the host may set or replace it after
    // the options are made.
    connect(button, &QAbstractButton::clicked, this, [self, button] {
        if (self && self->buttonClickHandler) self->buttonClickHandler(button->optionList);
    });
    auto* caption = new QLabel(optionCaption(option), container);
    caption->setObjectName(QStringLiteral("caption"));
    // With wrapping on, the caption's height depends on the container's width; resizeEvent asks
    // for it through heightForWidth.
    caption->setWordWrap(true);
    caption->setAlignment(Qt::AlignCenter);
    QFont font = caption->font();
    font.setPixelSize(14);
    caption->setFont(font);
    QPalette palette = caption->palette();
    palette.setColor(QPalette::WindowText, accentColor());
    caption->setPalette(palette);
    return container; // placed by resizeEvent: button at the top, caption along the bottom
}

void VTChooseFileView::setOptions(const std::vector<VideoTemplateCard::OptionList>& options) {
    auto* row = stackView_->layout();
    // takeAt hands over the layout item but leaves its widget a child of stackView_, so both are
    // deleted here. Otherwise old choices would stay visible under the new ones.
    while (auto* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (auto option : options) {
        QWidget* choice = makeOptionView(option);
        row->addWidget(choice);
        choice->show(); // at once, not at the layout's next turn
    }
    // The view's size has not changed, so no resize event would place the new buttons and
    // captions. With a null event the base class is not called.
    resizeEvent(nullptr);
}

// Collected from the layout on each call, so the result follows the order given to setOptions and
// holds no deleted button. The object name must match the one set in makeOptionView.
std::vector<OVButton*> VTChooseFileView::optionButtons() const {
    std::vector<OVButton*> buttons;
    auto* row = stackView_->layout();
    for (int i = 0; i < row->count(); ++i) {
        if (auto* w = row->itemAt(i)->widget()) {
            if (auto* b = w->findChild<OVButton*>(QStringLiteral("chooseFileButton"))) buttons.push_back(b);
        }
    }
    return buttons;
}

QRectF VTChooseFileView::decorationRect() const {
    // Inset by 22 at top and bottom: a view 300 high gets a frame from y 22 to 278.
    return QRectF(leadingMargin, 22, width() - 2.0 * leadingMargin, height() - 44.0);
}

void VTChooseFileView::resizeEvent(QResizeEvent* event) {
    if (event) platform::View::resizeEvent(event);
    if (!stackView_) return;
    // The row is 20 narrower than the dashed frame and centred, leaving 10 free on each side. The
    // clamp keeps a very small view from giving a negative size.
    const int w = std::max(0, width() - 20 - 2 * leadingMargin);
    const int h = std::max(0, height() / 2 - leadingMargin);
    stackView_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    // Makes the layout size the containers now, because the loop below reads their width and
    // height.
    stackView_->layout()->activate();
    for (auto* button : optionButtons()) {
        QWidget* container = button->parentWidget();
        // 79 is the button size set in makeOptionView, and the two must stay equal for the button
        // to be centred. In a container 100 wide it lands at x 10.
        button->move((container->width() - 79) / 2, 0);
        if (auto* caption = container->findChild<QLabel*>(QStringLiteral("caption"))) {
            const int captionHeight = caption->heightForWidth(container->width());
            caption->setGeometry(0, container->height() - captionHeight, container->width(), captionHeight);
        }
    }
}

void VTChooseFileView::paintEvent(QPaintEvent* event) {
    // The base class paints first, so the dashed frame lies over its background.
    platform::View::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(accentColor(), 1);
    // Dash lengths count in pen widths; with a pen of 1 they are 6 pixels drawn and 6 left out.
    pen.setDashPattern({6, 6});
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(decorationRect(), 10, 10);
}

} // namespace ov
