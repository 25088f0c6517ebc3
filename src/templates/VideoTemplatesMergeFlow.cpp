// The template merge screen's settings panel, Merge & Save with its processing screen, and the
// close guard of the Video Flows window. Part of `VideoTemplatesMergeViewController`.
#include "Tessakit/Localized.h"
#include "foundation/PreferenceManager.h"
#include "templates/LocalAddress.h"
#include "templates/VideoTemplatesMergeViewController.h"

namespace ov {

namespace {

QString flowText(const char* key) { return QString::fromStdString(Tessakit::localized(key)); }

} // namespace

// --- Settings

void VideoTemplatesMergeViewController::showTemplateSettings() {
    // The panel is built anew at each opening, so it starts from the current music and transition
    // values. The old one is deleted later, as it may still be handling an event.
    if (busy()) return;
    if (controller_) controller_->deleteLater();
    controller_ = platform::makeView<TemplateSettingsViewController>(viewModel_, this);
    controller_->delegate = this;
    controller_->transitionVal = transitionVal_;
    controller_->audiodata = viewModel_->selectedAudio;
    controller_->dotsetup = viewModel_->hasMusic();
    // The panel covers the bottom 300 pixels: in a screen 800 high it starts at 500.
    controller_->setGeometry(0, height() - 300, width(), 300);
    controller_->show();
    controller_->raise();
}

// Receives the panel's choices as its delegate. The music choice goes to the view model before the
// dot is updated, because updateMusicDot reads hasMusic() from there.
void VideoTemplatesMergeViewController::didChangeTemplateSettings(const std::optional<Audio>& audio, bool transition,
                                                                  MusicChange change) {
    transitionVal_ = transition;
    viewModel_->applyMusicChoice(change, audio);
    updateMusicDot();
}

// The dot means that music or the transition is on, so turning one off leaves it lit while the
// other remains. Before the bottom bar is built there is nothing to update.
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
    // The processing screen opens only when the cards pass validation. It is created after
    // startMerge returns, which is why the merge handlers check that it exists before they touch
    // it.
    if (startMerge()) showMergeProcessing();
}

// Submits the cards and returns whether they were accepted. Merge & Save, the preview and the
// processing screen's Retry all come through here, so a retry validates the cards again.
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
    // The local files go when processing has finished, not at submission. A failed merge leaves
    // them in place, so a retry still finds the cards' clips.
    handlers.processingFinished = [weak](std::int64_t) {
        if (weak) weak->deleteLocalCardFiles();
    };
    handlers.failed = [weak](const OVError& error) {
        if (weak && weak->videoMergeProcessingViewController_)
            weak->videoMergeProcessingViewController_->showError(error);
    };
    const auto incomplete = viewModel_->validateAndMerge(transitionVal_, std::move(handlers));
    if (incomplete.empty()) return true;
    // The returned cards are the ones that are not ready; the page indicator marks them and
    // nothing is submitted.
    bottomBar_->pageIndicator()->showErrors(incomplete);
    return false;
}

void VideoTemplatesMergeViewController::showMergeProcessing() {
    QPointer<VideoTemplatesMergeViewController> weak(this);
    const auto& loaded = viewModel_->videoTemplateBindable->value();
    // Built with the template's sales page id when the template has loaded, otherwise without one.
    auto* screen = platform::makeView<VTProcessingMediaViewController>(
        viewModel_->templateID, false, loaded ? loaded->salesPageID : std::nullopt, this);
    if (services_.processingActions) screen->actions = services_.processingActions();
    screen->flags = viewModel_->flags();
    screen->deleteMergeVideoHandler = [weak](const std::optional<std::string>& assetID) {
        if (weak && weak->viewModel_) weak->viewModel_->cancelMerge(assetID);
    };
    // Retry reuses this same screen: it calls startMerge alone and not showMergeProcessing, which
    // would stack a second one on top.
    screen->retryHandler = [weak] {
        if (weak) weak->startMerge();
    };
    // The call comes through the screen's own handler, so the deletion is deferred until that
    // handler has returned.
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

// Goes over both places that can name a card's file: the recorded path and the address in
// localVideo. For a recording the two can be the same file, so one path may be passed twice. An
// address that is not local is skipped, and the cards themselves are left unchanged.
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
    // A recording blocks the close only when it was started for a card. A service that is not set
    // counts as no recording, and likewise as no upload below.
    const bool recording = PreferenceManager::shared().recordingPreferences.isFromVideoFlow &&
                           services_.isRecordingInProgress && services_.isRecordingInProgress();
    const bool uploading = (services_.isUploading && services_.isUploading()) || busy() || viewModel_->isMerging();
    if (recording || uploading) {
        runAlert(
            QStringLiteral("Alert"),
            QStringLiteral("A Recording or uploading is in progress. Stop or Cancel the process to close the window"),
            {flowText("ov.mobile.common.ok")});
        return false;
    }
    const int answer = runAlert(QStringLiteral("Alert"), QStringLiteral("If you exit, your changes will be lost"),
                                {flowText("ov.mobile.common.cancel"), flowText("ov.mobile.common.ok")});
    // Cancel is the first button and OK the second, so any other answer keeps the screen and its
    // files.
    if (answer != platform::Alert::secondButtonReturn) return false;
    deleteLocalCardFiles();
    if (services_.closeVideoFlows) services_.closeVideoFlows();
    // The answer is false even after the user agrees, because closeVideoFlows has then been asked
    // to do the closing.
    return false;
}

} // namespace ov
