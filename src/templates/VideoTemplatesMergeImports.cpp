// The imports of the template merge screen: the import menu's choices, a clip or picture from
// disk, and an item of the media library picker. Part of `VideoTemplatesMergeViewController`.
#include "Tessakit/Localized.h"
#include "foundation/OVFileManager.h"
#include "templates/CardImports.h"
#include "templates/VideoTemplatesMergeViewController.h"

namespace ov {

namespace fs = std::filesystem;
using Option = VideoTemplateCard::OptionList;

namespace {

QString importsText(const char* key) { return QString::fromStdString(Tessakit::localized(key)); }

// Library asset types whose items take no virtual background.
bool refusesVirtualBackground(std::int64_t assetType) {
    return assetType == 6 || assetType == 17 || assetType == 18 || assetType == 20;
}

} // namespace

void VideoTemplatesMergeViewController::track(std::string_view event) const {
    if (services_.track) services_.track(event);
}

// The choice is tracked before the file dialog or the library opens, so one that the user then
// cancels is counted too.
void VideoTemplatesMergeViewController::importVideoOptionSelected(ImportOption option) {
    if (option == ImportOption::orbelLibrary) {
        track("macOS_ImportVideo_FromOrbelLibrary_videoFlows");
        openLibraryPicker(LibraryPickRequest::Kind::importVideo);
        return;
    }
    track("macOS_ImportVideo_FromDevice_videoFlows");
    // The flag is false for a clip and true for a picture. Without the service, or without a
    // chosen file, the card is left as it was.
    const auto file = services_.chooseFile ? services_.chooseFile(false) : std::nullopt;
    if (file) importClipFromDisk(*file);
}

void VideoTemplatesMergeViewController::importImageOptionSelected(ImportOption option) {
    if (option == ImportOption::orbelLibrary) {
        track("macOS_ImportImage_FromOrbelLibrary_videoFlows");
        openLibraryPicker(LibraryPickRequest::Kind::importImage);
        return;
    }
    track("macOS_ImportImage_FromDevice_videoFlows");
    const auto file = services_.chooseFile ? services_.chooseFile(true) : std::nullopt;
    if (file) importPictureFromDisk(*file);
}

// Opens the picker over the whole screen. With no factory set, or one that returns null, nothing
// happens. The pick comes back through a guarded handler, so it is dropped if the screen has gone.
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

// Copies the clip into the imported folder in the background, then uploads the copy. The box opens
// first so that a failed copy has a place to show its error. The index is fixed here, and the
// result goes to that card whatever is selected later.
void VideoTemplatesMergeViewController::importClipFromDisk(const fs::path& file) {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    showCardProcessing(index);
    videoProcessingViewController_->infoLabel()->setText(importsText("ov.mobile.common.upload.preparingFile"));
    QPointer<VideoTemplatesMergeViewController> weak(this);
    const fs::path folder = services_.importedDirectory ? services_.importedDirectory()
                                                        : OVFileManager::shared().moviesDirectoryPath() /
                                                              OVFileManager::productFolderName / "imported";
    importClipFileAsync(file, folder, [weak, index](Result<fs::path> copied) {
        if (!weak) return;
        // On failure the box stays open with the error. The card's choice has not been set yet, so
        // its earlier content is untouched.
        if (const auto* error = copied.error()) {
            if (weak->videoProcessingViewController_)
                weak->videoProcessingViewController_->showError(error->localizedDescription, error->type);
            return;
        }
        // From here on the work uses the copy in the imported folder, not the user's own file. It
        // is registered before the upload starts.
        weak->viewModel_->trackLocalFile(*copied.value());
        weak->viewModel_->templateCards[index]->selectedOption = Option::importVideo;
        weak->viewModel_->uploadLocalVideo(*copied.value(), std::nullopt, false, index);
    });
}

// Reads the picture at once, without a box. A file that cannot be read gives an alert, and the
// card keeps what it had because it is cleared only after the read succeeds.
void VideoTemplatesMergeViewController::importPictureFromDisk(const fs::path& file) {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    const auto bytes = readImportedPicture(file);
    if (const auto* error = bytes.error()) {
        showError(importsText("ov.mobile.videoTemplates.errorUploadingImage"),
                  QString::fromStdString(error->localizedDescription));
        return;
    }
    auto& card = *viewModel_->templateCards[index];
    // Clearing comes before the new values are stored; the other way round it would take the new
    // picture with it.
    card.clearContent();
    card.imageData = bytes.value()->toStdString();
    card.imageName = importedImageName();
    card.selectedOption = Option::importImage;
    showCard(index, false);
    // This has to follow showCard: showTile creates the tile on first use and hides its progress
    // box, so progress shown earlier would disappear.
    if (importedImageView_) {
        importedImageView_->progressContainerView()->show();
        importedImageView_->progressLabel()->setText(QStringLiteral("Uploading"));
    }
    viewModel_->uploadImportedImage(index);
}

void VideoTemplatesMergeViewController::didSelectLibraryItem(const Video& item, bool isImage,
                                                             const std::string& address, std::int64_t assetType) {
    const std::size_t index = selected();
    if (index >= viewModel_->templateCards.size()) return;
    if (refusesVirtualBackground(assetType)) {
        templateVideoId_.push_back(item.id.value_or(0));
        if (virtualContainerView_) virtualContainerView_->hide();
    }
    // The reference is used again after clearCard, which therefore has to empty the card in place
    // and not put another object in its slot.
    auto& card = *viewModel_->templateCards[index];
    viewModel_->clearCard(index);
    if (isImage) {
        card.importedImage = item;
        card.selectedOption = Option::importImage;
        // The media id is preferred, and the item's own id stands in when there is none. The
        // picture's bytes arrive later; until then the tile shows its busy indicator.
        viewModel_->importLibraryImage(item.mediaID ? item.mediaID : item.id, index);
    } else {
        // Works on a copy so the picked item stays unchanged. A given address replaces the clip's
        // preview address; an empty one leaves the item's own.
        Video clip = item;
        if (!address.empty()) clip.preview_video_url = address;
        card.libraryVideo = clip;
        card.selectedOption = Option::importVideo;
    }
    // A library clip that already carries a background (its editor content names it) offers its
    // removal; any other pick starts without one.
    if (index < backgrounds_.size()) {
        const auto applied = item.content ? item.content->selectedVideo : std::nullopt;
        // A clip naming background 7 with an empty address stores 7 and the item's preview
        // address, or an empty string if it has none. A missing value or 0 clears the slot, as a
        // picture does. showPlayer plays the stored source in place of the clip's own address.
        if (!isImage && applied && *applied >= 1) {
            backgrounds_[index] =
                CardBackground{*applied, address.empty() ? item.preview_video_url.value_or("") : address};
        } else {
            backgrounds_[index].reset();
        }
    }
    showCard(index, false);
}

} // namespace ov
