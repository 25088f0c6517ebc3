/*
 * Builds the merge screen once its template has loaded, shows the selected card as a picture, a
 * player or a chooser, and starts, retakes or deletes its content. The cards live in the view
 * model: an action changes a card there, then showCard redraws from that state. Uploads answer
 * through observers that carry a card index, while the hidden recording panel's observers carry
 * none and act on the selected card. setupView must run before the screen is shown, because
 * resizing uses the buttons it makes; the remaining widgets wait for the template.
 */
#include "templates/VideoTemplatesMergeViewController.h"

#include "Tessakit/Localized.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/ImageTint.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/ui/ImageAssets.h"
#include "templates/CardImports.h"
#include "templates/LocalAddress.h"
#include "templates/VideoFlowsWindow.h"
#include "templates/VirtualBackgroundOverlay.h"

#include <QImage>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>

namespace ov {

namespace fs = std::filesystem;
using Option = VideoTemplateCard::OptionList;

namespace {

QFont systemFont(int size) {
    QFont font;
    font.setPixelSize(size);
    return font;
}

QLabel* makeLabel(QWidget* parent, int size, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(systemFont(size));
    // Wrapping lets a long text grow downwards. layoutContent asks for the height at the current
    // width and moves what lies below.
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgb(28, 28, 28);"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->show(); // also when the screen is on screen already (the template arrives after it opened)
    return label;
}

QString local(const char* key) { return QString::fromStdString(Tessakit::localized(key)); }

// An empty optional matches none of the three, so a card without a choice is not treated as
// recorded.
bool isRecordOption(const std::optional<Option>& option) {
    return option == Option::recordVideo || option == Option::recordScreen || option == Option::screenAndCam;
}

} // namespace

// One factory shared by all instances of the screen, returned by reference so that it can be
// assigned from outside. It starts empty, and showMusicVolume opens no sheet until it is set.
std::function<QWidget*(QWidget*, VolumeSheetRequest)>& VideoTemplatesMergeViewController::volumeSheetFactory() {
    static std::function<QWidget*(QWidget*, VolumeSheetRequest)> factory;
    return factory;
}

// Works as the volume sheet's factory does; openLibraryPicker returns early while it is empty.
std::function<QWidget*(QWidget*, LibraryPickRequest)>& VideoTemplatesMergeViewController::libraryPickerFactory() {
    static std::function<QWidget*(QWidget*, LibraryPickRequest)> factory;
    return factory;
}

// Creates the model but no widgets; those come with setupView. The view model is made from
// services_.modelEnvironment, and members are initialised in the order of their declaration, so
// services_ has to be declared before viewModel_.
VideoTemplatesMergeViewController::VideoTemplatesMergeViewController(std::int64_t templateID,
                                                                     MergeScreenServices services, QWidget* parent)
    : platform::View(parent),
      services_(std::move(services)),
      viewModel_(VideoTemplateMergeViewModel::make(templateID, services_.modelEnvironment)) {}

VideoTemplatesMergeViewController::~VideoTemplatesMergeViewController() = default;

std::size_t VideoTemplatesMergeViewController::selected() const { return viewModel_->selectedTemplateCardIndex; }

// Gives null when the selected index is beyond the cards, for example before the template has
// arrived, so callers test the result.
MergeCard VideoTemplatesMergeViewController::selectedCard() const {
    return selected() < viewModel_->templateCards.size() ? viewModel_->templateCards[selected()] : nullptr;
}

// Shows a critical alert and returns the button pressed. Callers that ask for confirmation put
// Cancel first and the confirming button second, and go on only with secondButtonReturn; keep that
// order when adding one. A runAlert service, when set, replaces the real dialog.
int VideoTemplatesMergeViewController::runAlert(const QString& message, const QString& informative,
                                                const QStringList& buttons) {
    platform::Alert alert;
    alert.style = platform::Alert::Style::critical;
    alert.messageText = message;
    alert.informativeText = informative;
    for (const auto& button : buttons) alert.addButton(button);
    alert.escapeButtonIndex = 0; // Escape is always the button that changes nothing
    if (services_.runAlert) return services_.runAlert(alert);
    // Above the application's floating windows while it is shown.
    return alert.runModal(this);
}

void VideoTemplatesMergeViewController::showError(const QString& title, const QString& message) {
    runAlert(title, message, {local("ov.mobile.common.ok")});
}

// --- Building

void VideoTemplatesMergeViewController::setupView() {
    setObjectName(QStringLiteral("VideoTemplatesMergeViewController"));
    // The buttons that resizeEvent places do not exist yet. That works while the screen is hidden,
    // because Qt holds the resize event back until the widget is about to be shown.
    resize(viewSize);
    ensureLayer().backgroundColor = QColor(Qt::white);

    // Uses the supplied panel services when there are any, otherwise the standard set. The panel
    // made from them reports the progress of a card's recording to installObservers.
    RecordingOptionsServices panelServices =
        services_.recordingPanelServices ? services_.recordingPanelServices() : RecordingOptionsServices::standard();
    recordViewModel_ = platform::makeView<RecordingOptionsView>(std::move(panelServices), this);
    recordViewModel_->hide(); // never shown: only its template values are followed

    mergeButton_ = new OVButton(this);
    mergeButton_->setObjectName(QStringLiteral("mergeButton"));
    mergeButton_->setBordered(false);
    mergeButton_->setCornerRadius(10);
    mergeButton_->ensureLayer().backgroundColor = QColor(Qt::transparent);
    mergeButton_->setAttributedTitle(
        platform::PushButton::AttributedTitle{QStringLiteral("Merge & Save"), QColor(255, 149, 0), systemFont(14)});
    connect(mergeButton_, &QAbstractButton::clicked, this,
            &VideoTemplatesMergeViewController::mergeAndSaveButtonClicked);

    // "Back", as the merge button, with the orange back arrow left of its title.
    backButton_ = new OVButton(this);
    backButton_->setObjectName(QStringLiteral("backButton"));
    backButton_->setBordered(false);
    backButton_->setCornerRadius(10);
    backButton_->ensureLayer().backgroundColor = QColor(Qt::transparent);
    backButton_->setImage(tinted(platform::namedImage("back_button"), QColor(255, 149, 0)));
    backButton_->setImagePosition(platform::PushButton::ImagePosition::imageLeft);
    backButton_->setAttributedTitle(
        platform::PushButton::AttributedTitle{QStringLiteral("Back"), QColor(255, 149, 0), systemFont(14)});
    connect(backButton_, &QAbstractButton::clicked, this, &VideoTemplatesMergeViewController::dismissView);

    // One menu serves both clips and pictures. didChooseCardOption replaces its handler before
    // each presentation.
    importController_ = platform::makeView<ImportVideoMenuViewController>(this);
    importController_->hide();

    QPointer<VideoTemplatesMergeViewController> weak(this);
    viewModel_->errorBindable->observer = [](const OVError&) {}; // a failed template shows nothing more
    // Set before loadTemplate is called, so that a template delivered at once is not missed.
    viewModel_->videoTemplateBindable->observer = [weak](const VideoTemplate&) {
        if (weak) weak->didReceiveTemplate();
    };
    viewModel_->loadTemplate();
}

// Gives each card an empty slot for its recording and its background. The slots must exist before
// setupTemplate, which shows a card and looks up its background. If a template is delivered again,
// both lists are emptied but the widgets are kept.
void VideoTemplatesMergeViewController::didReceiveTemplate() {
    const std::size_t count = viewModel_->templateCards.size();
    recordingFiles_.assign(count, std::nullopt);
    backgrounds_.assign(count, std::nullopt);
    setupTemplate();
}

void VideoTemplatesMergeViewController::setupTemplate() {
    // Guards against building twice. Merge & Save and the preview also test built_, so neither
    // runs before there is a bottom bar to mark incomplete cards on.
    if (built_) return;
    built_ = true;
    QPointer<VideoTemplatesMergeViewController> weak(this);

    scrollView1_ = new QScrollArea(this);
    scrollView1_->setObjectName(QStringLiteral("scrollView1"));
    scrollView1_->setFrameShape(QFrame::NoFrame);
    scrollView1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // White behind the card, named: a rule without a selector reaches every plain widget inside,
    // and the card player's controls layer would cover the clip's picture with white.
    scrollView1_->setStyleSheet(
        QStringLiteral("#scrollView1, #scrollView1 > #qt_scrollarea_viewport, #contentView "
                       "{ background: white; }"));
    // Made without a parent because setWidget hands its ownership to the scroll area.
    contentView_ = new QWidget;
    contentView_->setObjectName(QStringLiteral("contentView"));
    scrollView1_->setWidget(contentView_);
    scrollView1_->show();

    bottomBar_ = platform::makeView<VideoTemplatesBottomBar>(this);
    bottomBar_->setupPageIndicator(viewModel_->templateCards);
    bottomBar_->bgmButtonClickHandler = [weak] {
        if (weak) weak->showTemplateSettings();
    };
    bottomBar_->pageSelectionChanged = [weak](std::size_t index) {
        if (weak) weak->selectCard(index);
    };
    bottomBar_->show();

    titleLabel_ = makeLabel(contentView_, 24, "titleLabel");
    titleLabel_->setText(QString::fromStdString(viewModel_->videoTemplateBindable->value()->name));
    contentTitle_ = makeLabel(contentView_, 19, "contentTitle");
    contentSubtitle_ = makeLabel(contentView_, 14, "contentSubtitle");
    chooseFileView_ = platform::makeView<VTChooseFileView>(contentView_);
    chooseFileView_->hide();

    // The observers go in before the first card is shown, since showing a locked clip can already
    // ask for a preview whose answer has to be received.
    installObservers();
    layoutContent();
    // With true the 0 is ignored and the view model's selected card is shown.
    showCard(0, true);
    viewModel_->preloadTemplateAssets();

    const auto& loaded = *viewModel_->videoTemplateBindable->value();
    // The template's own music is kept as uploadedAudio, apart from the user's choice in
    // selectedAudio, which showMusicVolume prefers when it has an address.
    if (loaded.backgroundAudioID) {
        Video preset;
        preset.id = loaded.backgroundAudioID;
        preset.url = loaded.bgmAudioURL;
        viewModel_->uploadedAudio = preset;
        bottomBar_->showDotIndicator();
    }
    // Qt stacks later siblings above earlier ones. The buttons were made before the scroll area
    // and the bar, so they are brought back to the front.
    mergeButton_->raise();
    backButton_->raise();
}

// The area below the subtitle that tile, player and chooser share. QRect::bottom() is the last row
// inside the rectangle, hence the 1: a subtitle at 100 with height 20 ends at 119, and the frame
// starts at 152. Before the labels exist the result is an empty rectangle.
QRect VideoTemplatesMergeViewController::contentFrame() const {
    if (!contentSubtitle_) return {};
    return {0, contentSubtitle_->geometry().bottom() + 1 + 32, contentView_->width(), videoPlayerHeight};
}

// Places the fixed parts by hand and stacks the three texts from the top down. It runs on every
// resize and whenever a card's text changes, and does nothing before the template is built.
void VideoTemplatesMergeViewController::layoutContent() {
    if (!scrollView1_) return;
    scrollView1_->setGeometry(0, 35, width(), height() - 35 - bottomBarHeight);
    bottomBar_->setGeometry(0, height() - bottomBarHeight, width(), bottomBarHeight);
    const int textWidth = width() - 20;
    auto place = [textWidth](QLabel* label, int top) {
        // An empty text takes no height but keeps the gap above it. With a title 30 high and a
        // card title 24 high, the title ends at 46, the card title runs from 70 to 94, and an
        // empty subtitle sits at 112.
        const int h = label->text().isEmpty() ? 0 : label->heightForWidth(textWidth);
        label->setGeometry(10, top, textWidth, h);
        return top + h;
    };
    int y = place(titleLabel_, 16);
    y = place(contentTitle_, y + 24);
    y = place(contentSubtitle_, y + 18);
    // At least as tall as the visible area, and taller when the texts and the player need it, so
    // that the player can be scrolled fully into view with 20 pixels below it.
    const int contentHeight = std::max(scrollView1_->viewport()->height(), y + 32 + videoPlayerHeight + 20);
    contentView_->resize(scrollView1_->viewport()->width(), contentHeight);
    // Read only now, because it depends on the subtitle's new position and the content view's new
    // width.
    const QRect frame = contentFrame();
    for (QWidget* view : {static_cast<QWidget*>(chooseFileView_), static_cast<QWidget*>(videoPlayer_.data()),
                          static_cast<QWidget*>(importedImageView_.data())}) {
        if (view) view->setGeometry(frame);
    }
}

void VideoTemplatesMergeViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    mergeButton_->setGeometry(width() - 10 - 120, 0, 120, 33);
    backButton_->setGeometry(10, 0, 80, 33);
    layoutContent();
    // These screens cover the whole view and belong to no layout, so they have to be resized by
    // hand while open.
    if (videoProcessingViewController_) videoProcessingViewController_->setGeometry(rect());
    if (videoMergeProcessingViewController_) videoMergeProcessingViewController_->setGeometry(rect());
    if (libraryController_) libraryController_->setGeometry(rect());
}

void VideoTemplatesMergeViewController::showEvent(QShowEvent* event) {
    platform::View::showEvent(event);
    // The window asks this screen before it closes.
    if (auto* flows = qobject_cast<VideoFlowsWindow*>(window())) {
        QPointer<VideoTemplatesMergeViewController> weak(this);
        flows->shouldClose = [weak] { return weak ? weak->windowShouldClose() : true; };
    }
}

// --- Cards

void VideoTemplatesMergeViewController::selectCard(std::size_t index) {
    if (busy() || index >= viewModel_->templateCards.size()) return;
    hideContentViews();
    viewModel_->selectedTemplateCardIndex = index;
    showCard(index, false);
}

// Redraws a card and its step in the bottom bar from the model; with useSelectedIndex the given
// index is ignored. The selection is not moved, yet showPlayer looks up the background by
// selected(), so to show a different card select it first, as showCardError does.
void VideoTemplatesMergeViewController::showCard(std::size_t index, bool useSelectedIndex) {
    if (useSelectedIndex) index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    updateCardContent(viewModel_->templateCards[index]);
    reloadStep(index);
}

void VideoTemplatesMergeViewController::reloadStep(std::size_t index) {
    if (bottomBar_ && bottomBar_->pageIndicator() && index < viewModel_->templateCards.size()) {
        bottomBar_->pageIndicator()->reloadItem(index);
    }
}

QWidget* VideoTemplatesMergeViewController::shownContent() const {
    for (QWidget* view : {static_cast<QWidget*>(chooseFileView_), static_cast<QWidget*>(videoPlayer_.data()),
                          static_cast<QWidget*>(importedImageView_.data())}) {
        // Asks whether the view would be visible inside the content view, not whether it is on
        // screen, so the answer also holds while the window is hidden.
        if (view && view->isVisibleTo(contentView_)) return view;
    }
    return nullptr;
}

void VideoTemplatesMergeViewController::hideContentViews() {
    if (chooseFileView_) chooseFileView_->hide();
    if (videoPlayer_) {
        // Hiding alone would leave the clip loaded in the player, which is kept and reused for
        // other cards.
        videoPlayer_->unload();
        videoPlayer_->hide();
    }
    if (importedImageView_) importedImageView_->hide();
}

// Puts a card on screen. The texts are set before the layout because their heights decide where
// the content starts. The three content views are then hidden and one is shown again, chosen by
// cardContentKind from what the card holds.
void VideoTemplatesMergeViewController::updateCardContent(const MergeCard& card) {
    if (!card || !contentTitle_) return;
    contentTitle_->setText(QString::fromStdString(card->videoTemplateCard.title));
    contentSubtitle_->setText(QString::fromStdString(card->videoTemplateCard.subtitle.value_or("")));
    layoutContent();
    scrollView1_->verticalScrollBar()->setValue(0);
    hideContentViews();
    switch (cardContentKind(*card)) {
    case CardContentKind::imageTile:
        showTile(card);
        break;
    case CardContentKind::importedClip:
        showPlayer(card, false);
        break;
    case CardContentKind::recordedClip:
        showPlayer(card, true);
        break;
    case CardContentKind::chooser:
        showChooser(card);
        break;
    }
    updateVirtualBackgroundButton(card);
}

// The flag only picks the word for the question, image or video; the deletion itself is the same.
// It acts on the card selected at the time of the click.
std::function<void()> VideoTemplatesMergeViewController::deleteHandler(bool picture) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    return [weak, picture] {
        if (weak) weak->confirmDeleteCardContent(picture);
    };
}

// Holds the card weakly, so a handler left on a reused view does not keep an old card alive. The
// volume is looked up when the button is clicked, not when the handler is made, so a later change
// is seen.
std::function<void()> VideoTemplatesMergeViewController::musicButtonHandler(const MergeCard& card, bool pictureTile) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    std::weak_ptr<VideoMergeVideoTemplateCard> weakCard = card;
    return [weak, weakCard, pictureTile] {
        auto target = weakCard.lock();
        if (!weak || !target || weak->busy()) return;
        weak->showMusicVolume(ensureMusicVolume(*target, pictureTile));
    };
}

// One tile is reused for all picture cards, so its buttons, handlers and progress are set again
// each time. A locked card shows neither the delete nor the music button.
void VideoTemplatesMergeViewController::showTile(const MergeCard& card) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    if (!importedImageView_) importedImageView_ = platform::makeView<ImportedImageView>(contentView_);
    importedImageView_->setGeometry(contentFrame());
    importedImageView_->show();
    importedImageView_->raise();
    const bool locked = card->isLocked();
    importedImageView_->deleteBlurView()->setVisible(!locked);
    importedImageView_->bgmBlurView()->setVisible(!locked);
    importedImageView_->progressContainerView()->hide();
    importedImageView_->deleteButtonHandler = deleteHandler(true);
    importedImageView_->bgmButtonHandler = musicButtonHandler(card, true);
    std::weak_ptr<VideoMergeVideoTemplateCard> weakCard = card;
    // Bytes already on the card win over an address, so nothing is loaded again.
    if (card->imageData) {
        importedImageView_->imageView()->setImage(QImage::fromData(QByteArray::fromStdString(*card->imageData)));
        return;
    }
    // Removes the picture of the card shown before, which would otherwise stay visible while this
    // one loads.
    importedImageView_->imageView()->setImage(QImage());
    // An unlocked card gets an empty address here even if its template has one. The conditional
    // yields a temporary copy, and binding it to a const reference keeps it alive to the end of
    // the method.
    const auto& address = locked ? card->videoTemplateCard.signedURL : std::optional<std::string>{};
    if (!address) {
        // A library picture on its way: the busy indicator until its bytes arrive.
        if (card->importedImage || card->uploadImage) importedImageView_->showActivityIndicator();
        return;
    }
    importedImageView_->showActivityIndicator();
    // The bytes are stored on the card that asked for them, even if another is shown by then, and
    // the next showTile uses them directly. Bytes that arrived by another way in the meantime are
    // not overwritten.
    importedImageView_->loadImage(address, [weakCard](const std::string& bytes) {
        if (auto target = weakCard.lock(); target && !target->imageData) target->imageData = bytes;
    });
}

// Shows a clip in the one reused player. Retake is offered just for recorded clips on unlocked
// cards.
void VideoTemplatesMergeViewController::showPlayer(const MergeCard& card, bool recorded) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    if (!videoPlayer_) videoPlayer_ = platform::makeView<VTVideoPlayer>(contentView_);
    videoPlayer_->setGeometry(contentFrame());
    const bool locked = card->isLocked();
    videoPlayer_->deleteBlurView()->setVisible(!locked);
    videoPlayer_->bgmBlurView()->setVisible(!locked);
    videoPlayer_->retakeBlurView()->setVisible(recorded && !locked);
    videoPlayer_->retakeLabel()->setVisible(recorded && !locked);
    videoPlayer_->deleteButtonHandler = deleteHandler(false);
    videoPlayer_->bgmButtonHandler = musicButtonHandler(card, false);
    videoPlayer_->retakeButtonHandler = [weak] {
        if (weak) weak->retakeCardVideo();
    };
    std::optional<std::string> address = card->playbackURL();
    // A background's source takes precedence over the card's own clip. Without either, a locked
    // card falls back to its template's signed address, and if that is missing too, its preview is
    // requested by asset id.
    if (selected() < backgrounds_.size() && backgrounds_[selected()]) address = backgrounds_[selected()]->source;
    if (!address && locked) address = card->videoTemplateCard.signedURL;
    if (!address && locked && card->videoTemplateCard.assetID) {
        videoPlayer_->showActivityIndicator();
        viewModel_->fetchVideoPreview(*card->videoTemplateCard.assetID, selected(), false);
    }
    videoPlayer_->show();
    videoPlayer_->raise();
    // The player stays on screen without a clip. For a locked card the preview observer sets the
    // address later and hides the busy indicator.
    if (!address) return;
    videoPlayer_->assetURL = *address;
    videoPlayer_->load();
}

void VideoTemplatesMergeViewController::showChooser(const MergeCard& card) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    chooseFileView_->setOptions(card->videoTemplateCard.optionsList);
    chooseFileView_->setGeometry(contentFrame());
    chooseFileView_->buttonClickHandler = [weak](Option option) {
        if (weak) weak->didChooseCardOption(option);
    };
    chooseFileView_->show();
    chooseFileView_->raise();
}

// Import choices open the menu and end here; recording choices are checked, their sources stored,
// and the recording started. An open settings panel is hidden first, since it covers the same
// bottom part of the screen.
void VideoTemplatesMergeViewController::didChooseCardOption(Option option) {
    if (busy()) return;
    if (controller_ && controller_->isVisible()) controller_->hide();
    QPointer<VideoTemplatesMergeViewController> weak(this);
    if (option == Option::importVideo || option == Option::importImage) {
        const bool picture = option == Option::importImage;
        importController_->importOptionHandler = [weak, picture](ImportOption chosen) {
            if (!weak) return;
            if (picture) {
                weak->importImageOptionSelected(chosen);
            } else {
                weak->importVideoOptionSelected(chosen);
            }
        };
        // The menu is placed at the bottom bar, or over the whole screen while there is no bar.
        importController_->present(this, bottomBar_ ? bottomBar_->geometry() : rect());
        return;
    }
    if (recordingBlocked()) return;
    if (option == Option::recordVideo && cameraMissing()) return;
    // Both sources start as on, which is right for screen and camera together. recordVideo
    // switches the screen off and recordScreen the camera.
    bool camera = true;
    bool screen = true;
    const char* event = "macOS_RecordScreenAndCam_videoFlows";
    if (option == Option::recordVideo) {
        screen = false;
        event = "macOS_RecordVideo_videoFlows";
    } else if (option == Option::recordScreen) {
        camera = false;
        event = "macOS_RecordScreen_videoFlows";
    }
    if (services_.track) services_.track(event);
    // A plain camera recording is not noted on the card yet. When its upload begins, a card
    // without a choice becomes recordVideo.
    if (option != Option::recordVideo) {
        if (auto card = selectedCard()) card->selectedOption = option;
    }
    // Stored before the start because startCardRecording reads the screen setting to decide
    // whether to ask for a display.
    storeSources(camera, screen);
    startCardRecording();
}

// Without a hasCamera service the camera is taken to be there, so the recording is not held back.
bool VideoTemplatesMergeViewController::cameraMissing() {
    if (!services_.hasCamera || services_.hasCamera()) return false;
    showError(QStringLiteral("Alert"), QStringLiteral("Unable to fetch Video Capture device"));
    return true;
}

// Tells the user why a recording cannot start and returns true. It stays true even if the user
// cancels the running upload in the alert, so the action has to be chosen again afterwards.
bool VideoTemplatesMergeViewController::recordingBlocked() {
    if (services_.isRecordingInProgress && services_.isRecordingInProgress()) {
        showError(QStringLiteral("Alert"), QStringLiteral("A recording is already in progress"));
        return true;
    }
    if (services_.isUploading && services_.isUploading()) {
        showUploadInProgressAlert();
        return true;
    }
    return false;
}

// An empty value leaves that source as stored, while the microphone is switched on in every case.
// The reference is to the shared preferences themselves, so each save includes the changes made
// before it.
void VideoTemplatesMergeViewController::storeSources(std::optional<bool> camera, std::optional<bool> screen) {
    // Each one is stored at once, in this order.
    auto& preferences = PreferenceManager::shared();
    auto& stored = preferences.recordingPreferences;
    if (camera) {
        stored.isCamEnabled = *camera;
        preferences.saveRecordingPreferences(stored);
    }
    if (screen) {
        stored.isScreenRecordingEnabled = *screen;
        preferences.saveRecordingPreferences(stored);
    }
    stored.micEnabled = true;
    preferences.saveRecordingPreferences(stored);
}

// Marks the recording as belonging to a card, both in memory and in the stored preferences.
// closeCardProcessing and windowShouldClose read it to tell such a recording from others.
void VideoTemplatesMergeViewController::setFlowFlag(bool on) {
    auto& preferences = PreferenceManager::shared();
    preferences.recordingPreferences.isFromVideoFlow = on;
    preferences.saveRecordingPreferences(preferences.recordingPreferences);
}

void VideoTemplatesMergeViewController::startCardRecording() {
    // Checked here too, because a retake comes straight to this method without the check in
    // didChooseCardOption.
    if (recordingBlocked()) return;
    // The displays are looked at first: with several, the user picks the one to record.
    const bool chooseDisplay = PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled &&
                               services_.hasMultipleScreens && services_.hasMultipleScreens();
    if (services_.hideVideoFlowsWindow) services_.hideVideoFlowsWindow();
    // The flag is set before the recorder is started, so that it already counts as a card's
    // recording. With the screen source off, the number of displays does not matter and no choice
    // is offered.
    setFlowFlag(true);
    if (chooseDisplay) {
        if (services_.startRecordingChoosingDisplay) services_.startRecordingChoosingDisplay();
    } else if (services_.startRecording) {
        services_.startRecording();
    }
}

// Records the card again after a confirmation. The old clip is not touched here: it is replaced in
// didCompleteCardProcessing, so a retake that ends without an upload leaves the card as it was.
void VideoTemplatesMergeViewController::retakeCardVideo() {
    if (busy()) return;
    const int answer = runAlert(QStringLiteral("Alert"), QStringLiteral("Are you sure, you want to retake the video?"),
                                {local("ov.mobile.common.cancel"), local("ov.mobile.common.ok")});
    if (answer != platform::Alert::secondButtonReturn) return;
    const auto card = selectedCard();
    const auto option = card ? card->selectedOption : std::nullopt;
    if (option == Option::recordVideo && cameraMissing()) return;
    isRetakeClicked_ = true;
    if (isRecordOption(option)) {
        // The sources follow from the card's choice: recordScreen gives camera off and screen on,
        // recordVideo the reverse, and screenAndCam both on.
        storeSources(option != Option::recordScreen, option != Option::recordVideo);
    } else {
        // The card holds no recording choice to go by, so the stored camera and screen settings
        // are reused.
        storeSources(std::nullopt, std::nullopt);
    }
    startCardRecording();
}

void VideoTemplatesMergeViewController::confirmDeleteCardContent(bool picture) {
    if (busy()) return;
    const QString text =
        local("ov.mobile.videoTemplates.delete.title").arg(picture ? QStringLiteral("image") : QStringLiteral("video"));
    const int answer =
        runAlert(QStringLiteral("Alert"), text, {local("ov.mobile.common.cancel"), local("ov.mobile.common.delete")});
    if (answer == platform::Alert::secondButtonReturn) deleteCardContent();
}

// Empties the selected card and hands its local files to the view model for removal. Afterwards
// the redraw finds no content and offers the card's options again.
void VideoTemplatesMergeViewController::deleteCardContent() {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    // The player lets go of the clip before its file is removed.
    if (videoPlayer_) videoPlayer_->unload();
    // The paths are collected before clearCard, since localVideo may no longer be there
    // afterwards. A recording can put the same path in the list twice.
    std::vector<fs::path> files;
    if (index < recordingFiles_.size() && recordingFiles_[index]) files.push_back(*recordingFiles_[index]);
    const auto& card = viewModel_->templateCards[index];
    if (card->localVideo) {
        if (auto path = localPath(card->localVideo->url)) files.push_back(*path);
    }
    viewModel_->clearCard(index, files);
    if (index < recordingFiles_.size()) recordingFiles_[index].reset();
    if (index < backgrounds_.size()) backgrounds_[index].reset();
    showCard(index, false);
}

// Opens the volume sheet for the selected card. A sheet already open is closed even when no
// factory is set to make a new one.
void VideoTemplatesMergeViewController::showMusicVolume(std::int64_t volume) {
    // One sheet at a time.
    if (crossFadecontroller_) {
        crossFadecontroller_->hide();
        crossFadecontroller_->deleteLater();
    }
    auto& factory = volumeSheetFactory();
    if (!factory) return;
    QPointer<VideoTemplatesMergeViewController> weak(this);
    VolumeSheetRequest request;
    request.templateID = viewModel_->templateID;
    request.volume = volume;
    // The user's own choice comes first if it has an address, then the template's music. With
    // neither, the request carries no music address and the sheet still opens.
    if (viewModel_->selectedAudio && !viewModel_->selectedAudio->url.empty()) {
        request.musicURL = viewModel_->selectedAudio->url;
    } else if (viewModel_->uploadedAudio) {
        request.musicURL = viewModel_->uploadedAudio->url;
    }
    request.audioLevelChanged = [weak](std::int64_t level) {
        if (weak) weak->musicVolumeDidChange(level);
    };
    crossFadecontroller_ = factory(this, std::move(request));
    if (!crossFadecontroller_) return;
    crossFadecontroller_->setGeometry(bottomBar_ ? bottomBar_->geometry() : rect());
    crossFadecontroller_->show();
    crossFadecontroller_->raise();
}

// Writes the level into the card selected at that moment; the next opening of the sheet reads it
// through ensureMusicVolume.
void VideoTemplatesMergeViewController::musicVolumeDidChange(std::int64_t volume) {
    if (auto card = selectedCard()) card->videoTemplateCard.bgmVolumePercentage = volume;
}

// Returns the button pressed. Wait changes nothing and the upload goes on; the other two buttons
// cancel it.
int VideoTemplatesMergeViewController::showUploadInProgressAlert() {
    // The recording whose upload runs: where it is on disk, in case the upload never ends.
    const std::string place = recordViewModel_ ? recordViewModel_->currentRecordingPlace() : std::string();
    const int answer =
        runAlert(QStringLiteral("We are still uploading and processing your video."),
                 RecordingOptionsView::uploadInProgressText(place),
                 {QStringLiteral("Wait"), QStringLiteral("Cancel Upload"), QStringLiteral("Open Folder")});
    // "Open Folder" gives the upload up as "Cancel Upload" does (the files stay on disk), then
    // shows where they are.
    if (answer == platform::Alert::secondButtonReturn || answer == platform::Alert::thirdButtonReturn) {
        if (services_.cancelUpload) services_.cancelUpload();
    }
    if (answer == platform::Alert::thirdButtonReturn && services_.openRecordingsFolder) {
        services_.openRecordingsFolder();
    }
    return answer;
}

// --- Preview and leaving

void VideoTemplatesMergeViewController::previewButtonClicked() {
    // The same conditions as Merge & Save. The merge is started without opening the processing
    // screen, and incomplete cards are marked in the bottom bar in the same way.
    if (busy() || !built_ || viewModel_->isMerging()) return;
    if (controller_ && controller_->isVisible()) controller_->hide();
    startMerge();
}

// Goes back to the template list after a confirmation. Unlike windowShouldClose, it leaves
// silently out when busy and does not close the window.
void VideoTemplatesMergeViewController::dismissView() {
    if (busy()) return;
    const int answer = runAlert(QStringLiteral("Alert"), QStringLiteral("If you exit, your changes will be lost"),
                                {local("ov.mobile.common.cancel"), local("ov.mobile.common.ok")});
    if (answer != platform::Alert::secondButtonReturn) return;
    // The changes are lost: the cards' recordings would be left on disk with nothing to use them.
    deleteLocalCardFiles();
    if (services_.showTemplateList) services_.showTemplateList();
}

// --- Observers

void VideoTemplatesMergeViewController::installObservers() {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    using Model = VideoTemplateMergeViewModel;
    auto& model = *viewModel_;
    // Gives the open box only if it belongs to the reported card. With no box open processingCard_
    // is empty, which equals no index, so the progress is dropped.
    auto box = [weak](std::size_t card) -> VideoProcessingViewController* {
        if (!weak || !weak->videoProcessingViewController_ || weak->processingCard_ != card) return nullptr;
        return weak->videoProcessingViewController_;
    };

    // Stores the preview on its card even when another card is shown; then just the step is
    // refreshed, and the clip appears when the card is selected.
    model.videoPreviewBindable->observer = [weak](const Model::PreviewForCard& value) {
        if (!weak || value.cardIndex >= weak->viewModel_->templateCards.size()) return;
        auto& card = *weak->viewModel_->templateCards[value.cardIndex];
        card.videoPreview = value.preview;
        if (value.cardIndex != weak->selected()) {
            weak->reloadStep(value.cardIndex);
            return;
        }
        // A locked card's player is given the address directly, without a redraw of the card. A
        // preview without an address leaves the player as it is.
        if (card.isLocked()) {
            if (value.preview.url && weak->videoPlayer_) {
                weak->videoPlayer_->assetURL = *value.preview.url;
                weak->videoPlayer_->load();
                if (auto* spinner = weak->videoPlayer_->activityIndicator()) spinner->hide();
            }
            return;
        }
        // A choice already made is kept, so a recording whose preview arrives stays a recording
        // and keeps its Retake button.
        if (!card.selectedOption) card.selectedOption = value.isImage ? Option::importImage : Option::importVideo;
        weak->showCard(value.cardIndex, false);
    };
    // The bytes go to the card that asked for them. If another card is shown they wait there until
    // showTile uses them.
    model.imageImportFromOrbelLibraryBindable->observer = [weak](const Model::ImageForCard& value) {
        if (!weak || value.cardIndex >= weak->viewModel_->templateCards.size()) return;
        weak->viewModel_->templateCards[value.cardIndex]->imageData = value.bytes;
        if (value.cardIndex == weak->selected()) weak->showCard(value.cardIndex, false);
    };
    model.imageImportFromOrbelLibraryErrorBindable->observer = [weak](const OVError& error) {
        if (weak)
            weak->showError(local("ov.mobile.videoTemplates.errorDownloadingImage"),
                            QString::fromStdString(error.localizedDescription));
    };
    model.imageUploadProgressBindable->observer = [weak](const Model::CardProgress& value) {
        if (!weak || !weak->importedImageView_ || value.cardIndex != weak->selected()) return;
        weak->importedImageView_->progressLabel()->setText(QStringLiteral("Uploading"));
        // The progress box is visible at 0.99 and hidden at 1.0.
        weak->importedImageView_->progressContainerView()->setVisible(value.fraction < 1.0);
    };
    model.imageUploadBindable->observer = [weak](std::size_t card) {
        if (!weak) return;
        if (weak->processingCard_ == card) weak->dismissCardBox(); // a retried picture is up
        if (weak->importedImageView_ && card == weak->selected())
            weak->importedImageView_->progressContainerView()->hide();
        weak->reloadStep(card);
    };
    // A failed picture or clip shows on its card, with Retry.
    auto showCardError = [weak](const Model::CardError& value) {
        if (!weak || value.cardIndex >= weak->viewModel_->templateCards.size()) return;
        // Three cases: the box is already this card's and simply shows the error; another card's
        // box is open and is left alone; or no box is open, and the failed card is selected, shown
        // and given one. The selection moves first so that the box lies over the right card.
        if (weak->processingCard_ != value.cardIndex) {
            if (weak->isProcessing_) return; // the card's error waits until the other box closes
            weak->viewModel_->selectedTemplateCardIndex = value.cardIndex;
            weak->showCard(value.cardIndex, false);
            weak->showCardProcessing(value.cardIndex);
        }
        weak->videoProcessingViewController_->showError(value.error.localizedDescription, value.error.type);
    };
    model.imageUploadErrorBindable->observer = showCardError;
    model.videoImportErrorBindable->observer = showCardError;
    model.videoUploadErrorBindable->observer = showCardError;
    model.videoProcessErrorBindable->observer = showCardError;
    model.videoUploadDidBeginBindable->observer = [box](std::size_t card) {
        if (auto* overlay = box(card)) {
            overlay->infoLabel()->setText(QStringLiteral("Preparing the file.."));
            overlay->progressLoader()->setProgress(0, true);
        }
    };
    model.videoUploadProgressBindable->observer = [box](const Model::CardProgress& value) {
        if (auto* overlay = box(value.cardIndex)) {
            overlay->infoLabel()->setText(QStringLiteral("Uploading your video..."));
            overlay->progressLoader()->setProgress(value.fraction, true);
        }
    };
    model.videoProcessingBindable->observer = [box](const Model::CardStatus& value) {
        if (auto* overlay = box(value.cardIndex)) {
            overlay->infoLabel()->setText(QString::fromStdString(value.status.processingMessage));
            // The status counts in percent and the loader in fractions: 45 becomes 0.45.
            overlay->progressLoader()->setProgress(static_cast<double>(value.status.percentage) / 100.0, true);
        }
    };
    // The box closes before the redraw, so the finished clip is not covered. A card that is not
    // selected just gets its step refreshed.
    model.videoUploadCompleteBindable->observer = [weak](std::size_t card) {
        if (!weak) return;
        if (weak->processingCard_ == card) weak->dismissCardBox();
        if (card == weak->selected()) weak->showCard(card, false);
        weak->reloadStep(card);
    };

    // The recording of a card, through the hidden panel.
    auto& panel = *recordViewModel_;
    // The panel does not say which card it records for, so this takes the selected one. Opening
    // the box records that index for its Retry and close handlers.
    panel.videoUploadDidBeginBindable->observer = [weak](const std::monostate&) {
        if (!weak) return;
        auto card = weak->selectedCard();
        if (card && !card->selectedOption) card->selectedOption = Option::recordVideo;
        platform::log(platform::LogLevel::info, "templates",
                      "card " + std::to_string(weak->selected() + 1) + ": its recording began");
        weak->showCardProcessing(weak->selected());
        weak->videoProcessingViewController_->infoLabel()->setText(QStringLiteral("Preparing the file.."));
        weak->videoProcessingViewController_->progressLoader()->setProgress(0, true);
    };
    panel.videoUploadProgressBindable->observer = [weak](const double& fraction) {
        // If the user has closed the box, the progress is dropped and the box is not opened again.
        if (!weak || !weak->videoProcessingViewController_) return;
        weak->videoProcessingViewController_->infoLabel()->setText(QStringLiteral("Uploading your video..."));
        weak->videoProcessingViewController_->progressLoader()->setProgress(fraction, true);
    };
    panel.videoUploadErrorBindable->observer = [weak](const OVError& error) {
        if (!weak) return;
        weak->isRetakeClicked_ = false;
        platform::log(platform::LogLevel::warning, "templates",
                      "card " + std::to_string(weak->selected() + 1) + ": its upload failed");
        // An error, unlike progress, brings the box back if it was closed, so that the user sees
        // it and can retry.
        if (!weak->videoProcessingViewController_) weak->showCardProcessing(weak->selected());
        weak->videoProcessingViewController_->showError(error.localizedDescription, error.type);
    };
    panel.videoProcessingBindable->observer = [weak](const AWSVideoProcessingStatus& status) {
        if (!weak || !weak->videoProcessingViewController_) return;
        weak->videoProcessingViewController_->infoLabel()->setText(QString::fromStdString(status.processingMessage));
        weak->videoProcessingViewController_->progressLoader()->setProgress(
            static_cast<double>(status.percentage) / 100.0, true);
    };
    // The pair holds the asset id and, when there is one, the local copy.
    panel.videoProcessCompleteBindable->observer =
        [weak](const std::pair<std::int64_t, std::optional<std::string>>& value) {
            if (weak) weak->didCompleteCardProcessing(value.first, value.second);
        };
    // This signal carries no error to show, so the card is put back to its state before the
    // recording.
    panel.videoProcessErrorBindable->observer = [weak](const std::monostate&) {
        if (weak) weak->recordingEndedWithoutUpload();
    };
}

} // namespace ov
