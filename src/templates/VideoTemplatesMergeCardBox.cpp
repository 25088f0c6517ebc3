// The template merge screen's card upload box and the end of a card's recording. Part of
// `VideoTemplatesMergeViewController`.
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "templates/LocalAddress.h"
#include "templates/VideoTemplatesMergeViewController.h"

namespace ov {

namespace {

using Option = VideoTemplateCard::OptionList;

// An empty optional compares unequal to all three values, so a card with no choice yet counts as
// not recorded.
bool isRecordOption(const std::optional<Option>& option) {
    return option == Option::recordVideo || option == Option::recordScreen || option == Option::screenAndCam;
}

} // namespace

// --- The card's upload box

void VideoTemplatesMergeViewController::showCardProcessing(std::size_t index) {
    // The box's handlers hold this guarded pointer and a copy of the index. They do nothing once
    // the screen is gone, and they act on the card the box was opened for even if the selection
    // has changed.
    QPointer<VideoTemplatesMergeViewController> weak(this);
    if (videoProcessingViewController_) videoProcessingViewController_->deleteLater();
    videoProcessingViewController_ = platform::makeView<VideoProcessingViewController>(this);
    // The upload observers compare this index with the card they report on, so progress of another
    // card does not reach this box.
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

// Closes the box and frees the screen for the next card. It can run from the box's own close
// handler, so the box is hidden at once but deleted later, when control is back in the event loop.
// With no box open it just clears the state.
void VideoTemplatesMergeViewController::dismissCardBox() {
    isProcessing_ = false;
    processingCard_.reset();
    if (QWidget* box = videoProcessingViewController_.data()) {
        videoProcessingViewController_ = nullptr;
        box->hide();
        box->deleteLater();
    }
}

// Tries the view model first. True means it has restarted the card's own upload, so the open box
// goes back to its starting text and zero progress; false passes the retry on by notification.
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
    // Taken before the upload is cancelled, so that what the cancel does to the card cannot change
    // the answer used below.
    const bool hasContent = card.localVideo || card.libraryVideo || card.videoPreview || card.imageData;
    if (viewModel_->hasCardUpload(index)) {
        // The card's own upload is given up (its registered asset is deleted).
        viewModel_->cancelCardUpload(index);
    } else if (PreferenceManager::shared().recordingPreferences.isFromVideoFlow) {
        // A recording whose upload failed: the flow no longer waits for it.
        setFlowFlag(false);
        isRetakeClicked_ = false;
    }
    // A card left with nothing to show loses its choice as well. One that still holds a clip or
    // picture keeps it, and the redraw shows that content again.
    if (!hasContent) card.selectedOption.reset();
    showCard(index, false);
}

// --- The end of a card's recording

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
    // This has to come before the new path is stored: the card's slot in recordingFiles_ holds one
    // path, and overwriting it first would lose track of the old file.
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
    // A screen or screen-and-camera choice is kept. No choice, or an import choice left from
    // replaced content, becomes recordVideo.
    if (!card.selectedOption || !isRecordOption(card.selectedOption)) card.selectedOption = Option::recordVideo;
    // The card holds the recording's asset even when its joined copy is not there yet (then it
    // plays the back end's preview).
    std::string address;
    // A copy that localPath can turn into a path is remembered for later removal and stored as a
    // file address. Otherwise the given string is used unchanged.
    if (localCopy) {
        const auto path = localPath(*localCopy);
        if (path) {
            recordingFiles_[index] = *path;
            viewModel_->trackLocalFile(*path);
        }
        address = path ? fileAddress(path->string()) : *localCopy;
    }
    // Asset 42 without a local copy gives a LocalVideo with an empty address and id 42. With
    // neither a copy nor a positive id the card's localVideo stays as it is.
    if (localCopy || assetID > 0) card.localVideo = LocalVideo{address, "", assetID};
    if (assetID > 0) viewModel_->fetchVideoPreview(assetID, index, false);
    if (services_.showVideoFlowsWindow) services_.showVideoFlowsWindow();
    showCard(index, false);
}

// Undoes the start of a recording that produced nothing. When it was a retake, the earlier clip is
// still on the card, because it is removed in didCompleteCardProcessing and not when the retake
// starts, so the card keeps its choice.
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

} // namespace ov
