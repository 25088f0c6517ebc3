#include "templates/VideoTemplatesMergeViewController.h"

#include "Tessakit/Localized.h"
#include "foundation/EventTracker.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVFileManager.h"
#include "foundation/PreferenceManager.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/dispatch/MainQueue.h"
#include "templates/CardImports.h"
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
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: rgb(28, 28, 28);"));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->show(); // also when the screen is on screen already (the template arrives after it opened)
    return label;
}

QString local(const char* key) { return QString::fromStdString(Tessakit::localized(key)); }

bool isRecordOption(const std::optional<Option>& option) {
    return option == Option::recordVideo || option == Option::recordScreen || option == Option::screenAndCam;
}

std::optional<fs::path> localPath(const std::optional<std::string>& address) {
    if (!address || address->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*address));
    if (url.isLocalFile()) return fs::path(url.toLocalFile().toStdString());
    if (url.scheme().isEmpty()) return fs::path(*address);
    return std::nullopt;
}

std::string fileAddress(const std::string& path) {
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

// Library asset types whose items take no virtual background.
bool refusesVirtualBackground(std::int64_t assetType) {
    return assetType == 6 || assetType == 17 || assetType == 18 || assetType == 20;
}

} // namespace

std::function<QWidget*(QWidget*, VolumeSheetRequest)>& VideoTemplatesMergeViewController::volumeSheetFactory() {
    static std::function<QWidget*(QWidget*, VolumeSheetRequest)> factory;
    return factory;
}

std::function<QWidget*(QWidget*, LibraryPickRequest)>& VideoTemplatesMergeViewController::libraryPickerFactory() {
    static std::function<QWidget*(QWidget*, LibraryPickRequest)> factory;
    return factory;
}

VideoTemplatesMergeViewController::VideoTemplatesMergeViewController(std::int64_t templateID,
                                                                     MergeScreenServices services, QWidget* parent)
    : platform::View(parent),
      services_(std::move(services)),
      viewModel_(VideoTemplateMergeViewModel::make(templateID, services_.modelEnvironment)) {}

VideoTemplatesMergeViewController::~VideoTemplatesMergeViewController() = default;

std::size_t VideoTemplatesMergeViewController::selected() const { return viewModel_->selectedTemplateCardIndex; }

MergeCard VideoTemplatesMergeViewController::selectedCard() const {
    return selected() < viewModel_->templateCards.size() ? viewModel_->templateCards[selected()] : nullptr;
}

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
    resize(viewSize);
    ensureLayer().backgroundColor = QColor(Qt::white);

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
    connect(mergeButton_, &QAbstractButton::clicked, this, [this] { mergeAndSaveButtonClicked(); });

    importController_ = platform::makeView<ImportVideoMenuViewController>(this);
    importController_->hide();

    QPointer<VideoTemplatesMergeViewController> weak(this);
    viewModel_->errorBindable->observer = [](const OVError&) {}; // a failed template shows nothing more
    viewModel_->videoTemplateBindable->observer = [weak](const VideoTemplate&) {
        if (weak) weak->didReceiveTemplate();
    };
    viewModel_->loadTemplate();
}

void VideoTemplatesMergeViewController::didReceiveTemplate() {
    const std::size_t count = viewModel_->templateCards.size();
    recordingFiles_.assign(count, std::nullopt);
    backgrounds_.assign(count, std::nullopt);
    setupTemplate();
}

void VideoTemplatesMergeViewController::setupTemplate() {
    if (built_) return;
    built_ = true;
    QPointer<VideoTemplatesMergeViewController> weak(this);

    scrollView1_ = new QScrollArea(this);
    scrollView1_->setObjectName(QStringLiteral("scrollView1"));
    scrollView1_->setFrameShape(QFrame::NoFrame);
    scrollView1_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView1_->setStyleSheet(QStringLiteral("background: white;"));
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

    installObservers();
    layoutContent();
    showCard(0, true);
    viewModel_->preloadTemplateAssets();

    const auto& loaded = *viewModel_->videoTemplateBindable->value();
    if (loaded.backgroundAudioID) {
        Video preset;
        preset.id = loaded.backgroundAudioID;
        preset.url = loaded.bgmAudioURL;
        viewModel_->uploadedAudio = preset;
        bottomBar_->showDotIndicator();
    }
    mergeButton_->raise();
}

QRect VideoTemplatesMergeViewController::contentFrame() const {
    if (!contentSubtitle_) return {};
    return {0, contentSubtitle_->geometry().bottom() + 1 + 32, contentView_->width(), videoPlayerHeight};
}

void VideoTemplatesMergeViewController::layoutContent() {
    if (!scrollView1_) return;
    scrollView1_->setGeometry(0, 35, width(), height() - 35 - bottomBarHeight);
    bottomBar_->setGeometry(0, height() - bottomBarHeight, width(), bottomBarHeight);
    const int textWidth = width() - 20;
    auto place = [textWidth](QLabel* label, int top) {
        const int h = label->text().isEmpty() ? 0 : label->heightForWidth(textWidth);
        label->setGeometry(10, top, textWidth, h);
        return top + h;
    };
    int y = place(titleLabel_, 16);
    y = place(contentTitle_, y + 24);
    y = place(contentSubtitle_, y + 18);
    const int contentHeight = std::max(scrollView1_->viewport()->height(), y + 32 + videoPlayerHeight + 20);
    contentView_->resize(scrollView1_->viewport()->width(), contentHeight);
    const QRect frame = contentFrame();
    for (QWidget* view : {static_cast<QWidget*>(chooseFileView_), static_cast<QWidget*>(videoPlayer_.data()),
                          static_cast<QWidget*>(importedImageView_.data())}) {
        if (view) view->setGeometry(frame);
    }
}

void VideoTemplatesMergeViewController::resizeEvent(QResizeEvent* event) {
    platform::View::resizeEvent(event);
    mergeButton_->setGeometry(width() - 10 - 120, 0, 120, 33);
    layoutContent();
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
        if (view && view->isVisibleTo(contentView_)) return view;
    }
    return nullptr;
}

void VideoTemplatesMergeViewController::hideContentViews() {
    if (chooseFileView_) chooseFileView_->hide();
    if (videoPlayer_) {
        videoPlayer_->unload();
        videoPlayer_->hide();
    }
    if (importedImageView_) importedImageView_->hide();
}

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

std::function<void()> VideoTemplatesMergeViewController::deleteHandler(bool picture) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    return [weak, picture] {
        if (weak) weak->confirmDeleteCardContent(picture);
    };
}

std::function<void()> VideoTemplatesMergeViewController::musicButtonHandler(const MergeCard& card, bool pictureTile) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    std::weak_ptr<VideoMergeVideoTemplateCard> weakCard = card;
    return [weak, weakCard, pictureTile] {
        auto target = weakCard.lock();
        if (!weak || !target || weak->busy()) return;
        weak->showMusicVolume(ensureMusicVolume(*target, pictureTile));
    };
}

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
    if (card->imageData) {
        importedImageView_->imageView()->setImage(QImage::fromData(QByteArray::fromStdString(*card->imageData)));
        return;
    }
    importedImageView_->imageView()->setImage(QImage());
    const auto& address = locked ? card->videoTemplateCard.signedURL : std::optional<std::string>{};
    if (!address) {
        // A library picture on its way: the busy indicator until its bytes arrive.
        if (card->importedImage || card->uploadImage) importedImageView_->showActivityIndicator();
        return;
    }
    importedImageView_->showActivityIndicator();
    importedImageView_->loadImage(address, [weakCard](const std::string& bytes) {
        if (auto target = weakCard.lock(); target && !target->imageData) target->imageData = bytes;
    });
}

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
    if (selected() < backgrounds_.size() && backgrounds_[selected()]) address = backgrounds_[selected()]->source;
    if (!address && locked) address = card->videoTemplateCard.signedURL;
    if (!address && locked && card->videoTemplateCard.assetID) {
        videoPlayer_->showActivityIndicator();
        viewModel_->fetchVideoPreview(*card->videoTemplateCard.assetID, selected(), false);
    }
    videoPlayer_->show();
    videoPlayer_->raise();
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
        importController_->present(this, bottomBar_ ? bottomBar_->geometry() : rect());
        return;
    }
    if (recordingBlocked()) return;
    if (option == Option::recordVideo && cameraMissing()) return;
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
    if (option != Option::recordVideo) {
        if (auto card = selectedCard()) card->selectedOption = option;
    }
    storeSources(camera, screen);
    startCardRecording();
}

bool VideoTemplatesMergeViewController::cameraMissing() {
    if (!services_.hasCamera || services_.hasCamera()) return false;
    showError(QStringLiteral("Alert"), QStringLiteral("Unable to fetch Video Capture device"));
    return true;
}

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

void VideoTemplatesMergeViewController::setFlowFlag(bool on) {
    auto& preferences = PreferenceManager::shared();
    preferences.recordingPreferences.isFromVideoFlow = on;
    preferences.saveRecordingPreferences(preferences.recordingPreferences);
}

void VideoTemplatesMergeViewController::startCardRecording() {
    if (recordingBlocked()) return;
    // The displays are looked at first: with several, the user picks the one to record.
    const bool chooseDisplay = PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled &&
                               services_.hasMultipleScreens && services_.hasMultipleScreens();
    if (services_.hideVideoFlowsWindow) services_.hideVideoFlowsWindow();
    setFlowFlag(true);
    if (chooseDisplay) {
        if (services_.startRecordingChoosingDisplay) services_.startRecordingChoosingDisplay();
    } else if (services_.startRecording) {
        services_.startRecording();
    }
}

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
        storeSources(option != Option::recordScreen, option != Option::recordVideo);
    } else {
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

void VideoTemplatesMergeViewController::deleteCardContent() {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    if (videoPlayer_) videoPlayer_->unload();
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

void VideoTemplatesMergeViewController::musicVolumeDidChange(std::int64_t volume) {
    if (auto card = selectedCard()) card->videoTemplateCard.bgmVolumePercentage = volume;
}

int VideoTemplatesMergeViewController::showUploadInProgressAlert() {
    const int answer =
        runAlert(QStringLiteral("We are still uploading and processing your video."),
                 QStringLiteral("Please wait till it completes or cancel uploading to begin a new recording."),
                 {QStringLiteral("Wait"), QStringLiteral("Cancel Upload"), QStringLiteral("Open Folder")});
    if (answer == platform::Alert::secondButtonReturn) {
        if (services_.cancelUpload) services_.cancelUpload();
    } else if (answer == platform::Alert::thirdButtonReturn) {
        // Opening the folder gives nothing up.
        if (services_.openRecordingsFolder) services_.openRecordingsFolder();
    }
    return answer;
}

// --- Imports

void VideoTemplatesMergeViewController::importVideoOptionSelected(ImportOption option) {
    if (option == ImportOption::orbelLibrary) {
        openLibraryPicker(LibraryPickRequest::Kind::importVideo);
        return;
    }
    const auto file = services_.chooseFile ? services_.chooseFile(false) : std::nullopt;
    if (file) importClipFromDisk(*file);
}

void VideoTemplatesMergeViewController::importImageOptionSelected(ImportOption option) {
    if (option == ImportOption::orbelLibrary) {
        openLibraryPicker(LibraryPickRequest::Kind::importImage);
        return;
    }
    const auto file = services_.chooseFile ? services_.chooseFile(true) : std::nullopt;
    if (file) importPictureFromDisk(*file);
}

void VideoTemplatesMergeViewController::openLibraryPicker(LibraryPickRequest::Kind kind) {
    auto& factory = libraryPickerFactory();
    if (!factory) return;
    QPointer<VideoTemplatesMergeViewController> weak(this);
    LibraryPickRequest request;
    request.kind = kind;
    request.picked = [weak](const Video& item, bool isImage, const std::string& address, std::int64_t assetType) {
        if (weak) weak->didSelectLibraryItem(item, isImage, address, assetType);
    };
    libraryController_ = factory(this, std::move(request));
    if (!libraryController_) return;
    libraryController_->setGeometry(rect());
    libraryController_->show();
    libraryController_->raise();
}

void VideoTemplatesMergeViewController::importClipFromDisk(const fs::path& file) {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    showCardProcessing(index);
    videoProcessingViewController_->infoLabel()->setText(local("ov.mobile.common.upload.preparingFile"));
    QPointer<VideoTemplatesMergeViewController> weak(this);
    const fs::path folder = services_.importedDirectory ? services_.importedDirectory()
                                                        : OVFileManager::shared().moviesDirectoryPath() /
                                                              OVFileManager::productFolderName / "imported";
    importClipFileAsync(file, folder, [weak, index](Result<fs::path> copied) {
        if (!weak) return;
        if (const auto* error = copied.error()) {
            if (weak->videoProcessingViewController_)
                weak->videoProcessingViewController_->showError(error->localizedDescription, error->type);
            return;
        }
        weak->viewModel_->trackLocalFile(*copied.value());
        weak->viewModel_->templateCards[index]->selectedOption = Option::importVideo;
        weak->viewModel_->uploadLocalVideo(*copied.value(), std::nullopt, false, index);
    });
}

void VideoTemplatesMergeViewController::importPictureFromDisk(const fs::path& file) {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    const auto bytes = readImportedPicture(file);
    if (const auto* error = bytes.error()) {
        showError(local("ov.mobile.videoTemplates.errorUploadingImage"),
                  QString::fromStdString(error->localizedDescription));
        return;
    }
    auto& card = *viewModel_->templateCards[index];
    card.clearContent();
    card.imageData = bytes.value()->toStdString();
    card.imageName = importedImageName(file);
    card.selectedOption = Option::importImage;
    showCard(index, false);
    if (importedImageView_) {
        importedImageView_->progressContainerView()->show();
        importedImageView_->progressLabel()->setText(QStringLiteral("Uploading"));
    }
    viewModel_->uploadImportedImage(file, index);
}

void VideoTemplatesMergeViewController::didSelectLibraryItem(const Video& item, bool isImage,
                                                             const std::string& address, std::int64_t assetType) {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    if (refusesVirtualBackground(assetType)) {
        templateVideoId_.push_back(item.id.value_or(0));
        if (virtualContainerView_) virtualContainerView_->hide();
    }
    auto& card = *viewModel_->templateCards[index];
    viewModel_->clearCard(index);
    if (isImage) {
        card.importedImage = item;
        card.selectedOption = Option::importImage;
        viewModel_->importLibraryImage(item.mediaID ? item.mediaID : item.id, index);
    } else {
        Video clip = item;
        if (!address.empty()) clip.preview_video_url = address;
        card.libraryVideo = clip;
        card.selectedOption = Option::importVideo;
    }
    showCard(index, false);
}

// --- The card's upload box

void VideoTemplatesMergeViewController::showCardProcessing(std::size_t index) {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    if (videoProcessingViewController_) videoProcessingViewController_->deleteLater();
    videoProcessingViewController_ = platform::makeView<VideoProcessingViewController>(this);
    processingCard_ = index;
    isProcessing_ = true;
    videoProcessingViewController_->retryHandler = [weak, index] {
        if (weak) weak->retryCardUpload(index);
    };
    videoProcessingViewController_->closeButtonHandler = [weak, index] {
        if (weak) weak->closeCardProcessing(index);
    };
    videoProcessingViewController_->setGeometry(rect());
    videoProcessingViewController_->show();
    videoProcessingViewController_->raise();
}

void VideoTemplatesMergeViewController::dismissCardBox() {
    isProcessing_ = false;
    processingCard_.reset();
    if (QWidget* box = videoProcessingViewController_.data()) {
        videoProcessingViewController_ = nullptr;
        box->hide();
        box->deleteLater();
    }
}

void VideoTemplatesMergeViewController::retryCardUpload(std::size_t index) {
    if (viewModel_->retryVideoUpload(index)) {
        if (videoProcessingViewController_) {
            videoProcessingViewController_->infoLabel()->setText(QStringLiteral("Preparing the file.."));
            videoProcessingViewController_->progressLoader()->setProgress(0, true);
        }
        return;
    }
    // A recording's upload belongs to the upload manager.
    platform::NotificationCenter::defaultCenter().post(NotificationName::retryCurrentUpload.text());
}

void VideoTemplatesMergeViewController::closeCardProcessing(std::size_t index) {
    dismissCardBox();
    if (index >= viewModel_->templateCards.size()) return;
    auto& card = *viewModel_->templateCards[index];
    const bool hasContent = card.localVideo || card.libraryVideo || card.videoPreview || card.imageData;
    if (viewModel_->s3VideoDict.count(index) || viewModel_->importedVideos.count(index)) {
        // The card's own upload is given up (its registered asset is deleted).
        viewModel_->cancelCardUpload(index);
    } else if (PreferenceManager::shared().recordingPreferences.isFromVideoFlow) {
        // A recording whose upload failed: the flow no longer waits for it.
        setFlowFlag(false);
        isRetakeClicked_ = false;
    }
    if (!hasContent) card.selectedOption.reset();
    showCard(index, false);
}

// --- Observers

void VideoTemplatesMergeViewController::installObservers() {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    using Model = VideoTemplateMergeViewModel;
    auto& model = *viewModel_;
    auto box = [weak](std::size_t card) -> VideoProcessingViewController* {
        if (!weak || !weak->videoProcessingViewController_ || weak->processingCard_ != card) return nullptr;
        return weak->videoProcessingViewController_;
    };

    model.videoPreviewBindable->observer = [weak](const Model::PreviewForCard& value) {
        if (!weak || value.cardIndex >= weak->viewModel_->templateCards.size()) return;
        auto& card = *weak->viewModel_->templateCards[value.cardIndex];
        card.videoPreview = value.preview;
        if (value.cardIndex != weak->selected()) {
            weak->reloadStep(value.cardIndex);
            return;
        }
        if (card.isLocked()) {
            if (value.preview.url && weak->videoPlayer_) {
                weak->videoPlayer_->assetURL = *value.preview.url;
                weak->videoPlayer_->load();
                if (auto* spinner = weak->videoPlayer_->activityIndicator()) spinner->hide();
            }
            return;
        }
        if (!card.selectedOption) card.selectedOption = value.isImage ? Option::importImage : Option::importVideo;
        weak->showCard(value.cardIndex, false);
    };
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
            overlay->progressLoader()->setProgress(static_cast<double>(value.status.percentage) / 100.0, true);
        }
    };
    model.videoUploadCompleteBindable->observer = [weak](std::size_t card) {
        if (!weak) return;
        if (weak->processingCard_ == card) weak->dismissCardBox();
        if (card == weak->selected()) weak->showCard(card, false);
        weak->reloadStep(card);
    };

    // The recording of a card, through the hidden panel.
    auto& panel = *recordViewModel_;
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
        if (!weak || !weak->videoProcessingViewController_) return;
        weak->videoProcessingViewController_->infoLabel()->setText(QStringLiteral("Uploading your video..."));
        weak->videoProcessingViewController_->progressLoader()->setProgress(fraction, true);
    };
    panel.videoUploadErrorBindable->observer = [weak](const OVError& error) {
        if (!weak) return;
        weak->isRetakeClicked_ = false;
        platform::log(platform::LogLevel::warning, "templates",
                      "card " + std::to_string(weak->selected() + 1) + ": its upload failed");
        if (!weak->videoProcessingViewController_) weak->showCardProcessing(weak->selected());
        weak->videoProcessingViewController_->showError(error.localizedDescription, error.type);
    };
    panel.videoProcessingBindable->observer = [weak](const AWSVideoProcessingStatus& status) {
        if (!weak || !weak->videoProcessingViewController_) return;
        weak->videoProcessingViewController_->infoLabel()->setText(QString::fromStdString(status.processingMessage));
        weak->videoProcessingViewController_->progressLoader()->setProgress(
            static_cast<double>(status.percentage) / 100.0, true);
    };
    panel.videoProcessCompleteBindable->observer =
        [weak](const std::pair<std::int64_t, std::optional<std::string>>& value) {
            if (weak) weak->didCompleteCardProcessing(value.first, value.second);
        };
    panel.videoProcessErrorBindable->observer = [weak](const std::monostate&) {
        if (weak) weak->recordingEndedWithoutUpload();
    };
}

void VideoTemplatesMergeViewController::didCompleteCardProcessing(std::int64_t assetID,
                                                                  const std::optional<std::string>& localCopy) {
    const std::size_t index = selected();
    setFlowFlag(false);
    dismissCardBox();
    if (index >= viewModel_->templateCards.size()) return;
    platform::log(platform::LogLevel::info, "templates",
                  "card " + std::to_string(index + 1) + ": holds its recording (asset " + std::to_string(assetID) +
                      (localCopy ? ", with its local copy)" : ", without a local copy)"));
    auto& card = *viewModel_->templateCards[index];
    if (isRetakeClicked_) {
        // The replaced recording's local file goes.
        if (index < recordingFiles_.size() && recordingFiles_[index]) {
            viewModel_->removeLocalFile(*recordingFiles_[index]);
            recordingFiles_[index].reset();
        }
        card.localVideo.reset();
        card.videoPreview.reset();
        if (index < backgrounds_.size()) backgrounds_[index].reset();
        isRetakeClicked_ = false;
    }
    if (!card.selectedOption || !isRecordOption(card.selectedOption)) card.selectedOption = Option::recordVideo;
    // The card holds the recording's asset even when its joined copy is not there yet (then it
    // plays the back end's preview).
    std::string address;
    if (localCopy) {
        const auto path = localPath(*localCopy);
        if (path) {
            recordingFiles_[index] = *path;
            viewModel_->trackLocalFile(*path);
        }
        address = path ? fileAddress(path->string()) : *localCopy;
    }
    if (localCopy || assetID > 0) card.localVideo = LocalVideo{address, "", assetID};
    if (assetID > 0) viewModel_->fetchVideoPreview(assetID, index, false);
    if (services_.showVideoFlowsWindow) services_.showVideoFlowsWindow();
    showCard(index, false);
}

void VideoTemplatesMergeViewController::recordingEndedWithoutUpload() {
    platform::log(platform::LogLevel::info, "templates",
                  "card " + std::to_string(selected() + 1) + ": its recording ended without an upload");
    dismissCardBox();
    isRetakeClicked_ = false;
    if (auto card = selectedCard(); card && !card->localVideo && !card->videoPreview) card->selectedOption.reset();
    if (services_.showVideoFlowsWindow) services_.showVideoFlowsWindow();
    if (services_.isMainWindowVisible && services_.isMainWindowVisible() && services_.hideMainWindow)
        services_.hideMainWindow();
    setFlowFlag(false);
    showCard(selected(), false);
}

// --- Virtual background of a card's clip

bool VideoTemplatesMergeViewController::busy() const {
    if (isProcessing_) return true;
    for (const auto& session : vbgSessions_) {
        if (session && session->isProcessing()) return true;
    }
    return false;
}

VirtualBackgroundSession& VideoTemplatesMergeViewController::vbgSession(std::size_t index) {
    if (vbgSessions_.size() <= index) vbgSessions_.resize(index + 1);
    auto& slot = vbgSessions_[index];
    if (slot) return *slot;
    slot = std::make_unique<VirtualBackgroundSession>(nullptr, services_.virtualBackgroundPollInterval);
    QPointer<VideoTemplatesMergeViewController> weak(this);
    slot->onApplied = [weak](int card, const std::string& source, std::int64_t background) {
        if (!weak || card < 0 || static_cast<std::size_t>(card) >= weak->backgrounds_.size()) return;
        weak->backgrounds_[static_cast<std::size_t>(card)] = CardBackground{background, source};
        if (static_cast<std::size_t>(card) == weak->selected()) weak->showCard(weak->selected(), false);
    };
    slot->onReverted = [weak](int card, const std::optional<std::string>&) {
        if (!weak || card < 0 || static_cast<std::size_t>(card) >= weak->backgrounds_.size()) return;
        weak->backgrounds_[static_cast<std::size_t>(card)].reset();
        if (static_cast<std::size_t>(card) == weak->selected()) weak->showCard(weak->selected(), false);
    };
    slot->onChange = [weak] {
        if (weak) weak->refreshVirtualBackgroundOverlay();
    };
    return *slot;
}

void VideoTemplatesMergeViewController::refreshVirtualBackgroundOverlay() {
    const std::size_t index = selected();
    if (vbgOverlay_) vbgOverlay_->deleteLater();
    vbgOverlay_ = nullptr;
    if (index >= vbgSessions_.size() || !vbgSessions_[index] || !videoPlayer_ || !videoPlayer_->isVisible()) return;
    auto& session = *vbgSessions_[index];
    if (session.phase() == VirtualBackgroundSession::Phase::idle) return;
    vbgOverlay_ = platform::makeView<VirtualBackgroundOverlay>(session, contentView_);
    vbgOverlay_->setGeometry(videoPlayer_->geometry());
    vbgOverlay_->refresh();
}

std::optional<std::int64_t> VideoTemplatesMergeViewController::virtualBackgroundAsset(
    const VideoMergeVideoTemplateCard& card) const {
    if (card.isLocked()) return std::nullopt; // the template's own clip
    switch (cardContentKind(card)) {
    case CardContentKind::recordedClip:
        // A recording of this flow, once the back end has it.
        if (card.localVideo && card.localVideo->assetID > 0) return card.localVideo->assetID;
        return std::nullopt;
    case CardContentKind::importedClip: {
        // A clip of the user's library, unless its asset type refused a background when it was
        // picked. A clip imported from disk never gets one.
        if (card.localVideo || !card.libraryVideo || card.libraryVideo->id.value_or(0) <= 0) return std::nullopt;
        const std::int64_t content = card.contentAssetID().value_or(0);
        if (std::find(templateVideoId_.begin(), templateVideoId_.end(), content) != templateVideoId_.end())
            return std::nullopt;
        return card.libraryVideo->id;
    }
    case CardContentKind::imageTile:
    case CardContentKind::chooser:
        break;
    }
    return std::nullopt;
}

void VideoTemplatesMergeViewController::updateVirtualBackgroundButton(const MergeCard& card) {
    const std::size_t index = selected();
    const bool offered = virtualBackgroundAsset(*card).has_value();
    if (!virtualContainerView_) {
        virtualContainerView_ = new OVButton(contentView_);
        virtualContainerView_->setObjectName(QStringLiteral("VirtualContainerView"));
        virtualContainerView_->setBordered(false);
        virtualContainerView_->setCornerRadius(10);
        virtualContainerView_->ensureLayer().backgroundColor = QColor::fromRgbF(0.97, 0.97, 0.97);
        connect(virtualContainerView_, &QAbstractButton::clicked, this, [this] { vcViewClicked(); });
    }
    virtualContainerView_->setVisible(offered);
    refreshVirtualBackgroundOverlay();
    if (!offered) return;
    const bool applied = index < backgrounds_.size() && backgrounds_[index];
    virtualContainerView_->setAttributedTitle(platform::PushButton::AttributedTitle{
        applied ? QStringLiteral("Remove Virtual Background") : QStringLiteral("Virtual Background"),
        QColor(244, 122, 88), systemFont(16)});
    const QRect frame = contentFrame();
    virtualContainerView_->setGeometry(15, frame.bottom() + 1 + 15, contentView_->width() - 30, 65);
    virtualContainerView_->raise();
}

void VideoTemplatesMergeViewController::vcViewClicked() {
    const std::size_t index = selected();
    const auto card = selectedCard();
    if (busy() || !card || index >= backgrounds_.size()) return;
    const auto offered = virtualBackgroundAsset(*card);
    if (!offered) return;
    const std::int64_t asset = *offered;
    if (!backgrounds_[index]) {
        auto& factory = libraryPickerFactory();
        if (!factory) return;
        QPointer<VideoTemplatesMergeViewController> weak(this);
        LibraryPickRequest request;
        request.kind = LibraryPickRequest::Kind::virtualBackground;
        request.videoAssetID = asset;
        request.applied = [weak, index](const std::string& source, const std::string& assetID,
                                        std::int64_t background) {
            if (!weak) return;
            weak->vbgSession(index).didApplyVirtualBackground(static_cast<int>(index), source, assetID, background);
        };
        libraryController_ = factory(this, std::move(request));
        if (!libraryController_) return;
        libraryController_->setGeometry(rect());
        libraryController_->show();
        libraryController_->raise();
        return;
    }
    const int answer = runAlert(QStringLiteral("Alert"),
                                QStringLiteral("Are you sure you want to remove virtual background for this video?"),
                                {local("ov.mobile.common.cancel"), local("ov.mobile.common.delete")});
    if (answer != platform::Alert::secondButtonReturn) return;
    vbgSession(index).revert(static_cast<int>(index), backgrounds_[index]->background, asset);
}

// --- Settings

void VideoTemplatesMergeViewController::showTemplateSettings() {
    if (busy()) return;
    if (controller_) controller_->deleteLater();
    controller_ = platform::makeView<TemplateSettingsViewController>(viewModel_, this);
    controller_->delegate = this;
    controller_->transitionVal = transitionVal_;
    controller_->audiodata = viewModel_->selectedAudio;
    controller_->dotsetup = viewModel_->hasMusic();
    controller_->setGeometry(0, height() - 300, width(), 300);
    controller_->show();
    controller_->raise();
}

void VideoTemplatesMergeViewController::didChangeTemplateSettings(const std::optional<Audio>& audio, bool transition,
                                                                  MusicChange change) {
    transitionVal_ = transition;
    viewModel_->applyMusicChoice(change, audio);
    updateMusicDot();
}

void VideoTemplatesMergeViewController::updateMusicDot() {
    if (!bottomBar_) return;
    if (viewModel_->hasMusic() || transitionVal_) {
        bottomBar_->showDotIndicator();
    } else {
        bottomBar_->hideDotIndicator();
    }
}

// --- Merge & Save

void VideoTemplatesMergeViewController::mergeAndSaveButtonClicked() {
    if (busy() || !built_ || viewModel_->isMerging()) return;
    if (services_.track) services_.track("macOS_MergeAndSave_Clicked");
    if (controller_ && controller_->isVisible()) controller_->hide();
    if (startMerge()) showMergeProcessing();
}

bool VideoTemplatesMergeViewController::startMerge() {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    VideoTemplateMergeViewModel::MergeHandlers handlers;
    handlers.mergeSubmitted = [weak](std::int64_t assetID) {
        if (!weak || !weak->videoMergeProcessingViewController_) return;
        weak->videoMergeProcessingViewController_->assetID = std::to_string(assetID);
        weak->videoMergeProcessingViewController_->statusLabel()->setText(QStringLiteral("Rendering your media..."));
    };
    handlers.processingStatus = [weak](const AWSVideoProcessingStatus& status) {
        if (weak) weak->didUpdateMergeStatus(status);
    };
    handlers.processingFinished = [weak](std::int64_t) {
        if (weak) weak->deleteLocalCardFiles();
    };
    handlers.failed = [weak](const OVError& error) {
        if (weak && weak->videoMergeProcessingViewController_)
            weak->videoMergeProcessingViewController_->showError(error);
    };
    const auto incomplete = viewModel_->validateAndMerge(transitionVal_, std::move(handlers));
    if (incomplete.empty()) return true;
    bottomBar_->pageIndicator()->showErrors(incomplete);
    return false;
}

void VideoTemplatesMergeViewController::showMergeProcessing() {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    const auto& loaded = viewModel_->videoTemplateBindable->value();
    auto* screen = platform::makeView<VTProcessingMediaViewController>(
        viewModel_->templateID, false, loaded ? loaded->salesPageID : std::nullopt, this);
    if (services_.processingActions) screen->actions = services_.processingActions();
    screen->flags = viewModel_->flags();
    screen->deleteMergeVideoHandler = [weak](const std::optional<std::string>& assetID) {
        if (weak) weak->viewModel_->deleteMergedVideo(assetID);
    };
    screen->retryHandler = [weak] {
        if (weak) weak->startMerge();
    };
    screen->closeHandler = [weak] {
        if (weak && weak->videoMergeProcessingViewController_) weak->videoMergeProcessingViewController_->deleteLater();
    };
    screen->setGeometry(rect());
    screen->show();
    screen->raise();
    videoMergeProcessingViewController_ = screen;
}

void VideoTemplatesMergeViewController::didUpdateMergeStatus(const AWSVideoProcessingStatus& status) {
    if (videoMergeProcessingViewController_) videoMergeProcessingViewController_->updateProcessingStatus(status);
}

void VideoTemplatesMergeViewController::resetVideoFlowFlags() { viewModel_->flags().set(false); }

void VideoTemplatesMergeViewController::deleteLocalCardFiles() {
    for (std::size_t i = 0; i < viewModel_->templateCards.size(); ++i) {
        const auto& card = viewModel_->templateCards[i];
        if (i < recordingFiles_.size() && recordingFiles_[i]) viewModel_->removeLocalFile(*recordingFiles_[i]);
        if (card->localVideo) {
            if (auto path = localPath(card->localVideo->url)) viewModel_->removeLocalFile(*path);
        }
    }
}

// --- Leaving

bool VideoTemplatesMergeViewController::windowShouldClose() {
    const bool recording = PreferenceManager::shared().recordingPreferences.isFromVideoFlow &&
                           services_.isRecordingInProgress && services_.isRecordingInProgress();
    const bool uploading = (services_.isUploading && services_.isUploading()) || busy() || viewModel_->isMerging();
    if (recording || uploading) {
        runAlert(
            QStringLiteral("Alert"),
            QStringLiteral("A Recording or uploading is in progress. Stop or Cancel the process to close the window"),
            {local("ov.mobile.common.ok")});
        return false;
    }
    const int answer = runAlert(QStringLiteral("Alert"), QStringLiteral("If you exit, your changes will be lost"),
                                {local("ov.mobile.common.cancel"), local("ov.mobile.common.ok")});
    if (answer != platform::Alert::secondButtonReturn) return false;
    deleteLocalCardFiles();
    if (services_.closeVideoFlows) services_.closeVideoFlows();
    return false;
}

} // namespace ov
