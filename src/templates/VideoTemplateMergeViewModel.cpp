/*
 * Takes a template from its cards to one rendered video: it loads the template, attaches clips,
 * pictures and music, submits the merge and follows the processing status to success or failure. A
 * merge runs from validateAndMerge through preloadTemplateAssets, mergeVideos, sendMerge and
 * didSubmitMerge to pollProcessingStatus, and one shared MergeRun carries its handlers and
 * cancelled flag along the way. Card work is kept in maps keyed by the card's index in
 * templateCards, and its results go out through bindables tagged with that index. Callbacks that
 * touch the model lock a weak pointer first, so an answer arriving after the model is gone is
 * dropped.
 */
#include "templates/VideoTemplateMergeViewModel.h"

#include "backend/APIPath.h"
#include "foundation/OVFileManager.h"
#include "foundation/PreferenceManager.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/http/HttpClient.h"
#include "templates/ImageDownload.h"
#include "templates/LocalAddress.h"
#include "templates/MediaDuration.h"
#include "upload/ImportVideoUploader.h"
#include "upload/VideoUploadManager.h"

#include <QUrl>

#include <system_error>

namespace ov {

// The requests of one card. With managers of its own, a card can be cancelled without stopping the
// other cards or the merge, which goes through dataManager_.
struct VideoTemplateMergeViewModel::CardRequests {
    VideoTemplatesRequestManager imports;
    VideoLibraryRequestManager previews;
    std::shared_ptr<platform::HttpTask> download;

    // Can run more than once: a missing download is skipped. The object stays in cardRequests_
    // afterwards, so later requests for the card use the same managers.
    void cancel() {
        imports.cancelAllRequests();
        previews.cancelAllRequests();
        if (download) download->cancel();
        download.reset();
    }
};

namespace {

// Compares whole path components, not text. With folder /m/App, the file /m/App2/a.mov fails at
// App2 against App, although its text starts the same way.
bool isInside(const std::filesystem::path& file, const std::filesystem::path& folder) {
    std::error_code error;
    // Both paths are resolved first, so links and ".." cannot fake a match: /m/App/../b.mov
    // becomes /m/b.mov and is not inside /m/App. A path that cannot be resolved counts as outside.
    const auto canonicalFolder = std::filesystem::weakly_canonical(folder, error);
    if (error) return false;
    const auto canonicalFile = std::filesystem::weakly_canonical(file, error);
    if (error) return false;
    auto f = canonicalFile.begin();
    for (auto part = canonicalFolder.begin(); part != canonicalFolder.end(); ++part, ++f) {
        if (part->empty()) continue; // a trailing separator
        if (f == canonicalFile.end() || *f != *part) return false;
    }
    // Something must be left after the folder's own components, so the folder itself does not
    // count as inside itself.
    return f != canonicalFile.end();
}

// What a card's clip upload reports, each to the card it belongs to; nothing once the model is
// gone.
ImportVideoUploader::Callbacks cardCallbacks(std::weak_ptr<VideoTemplateMergeViewModel> weak, std::size_t cardIndex,
                                             std::optional<std::string> name) {
    using Model = VideoTemplateMergeViewModel;
    ImportVideoUploader::Callbacks callbacks;
    callbacks.registered = [weak, cardIndex, name](Result<platform::S3Video> result) {
        auto self = weak.lock();
        if (!self) return;
        // On a failed registration the importedVideos entry stays, which is what lets
        // retryVideoUpload register the same file again.
        if (const auto* error = result.error()) {
            self->videoImportErrorBindable->setValue(Model::CardError{cardIndex, *error});
            return;
        }
        const platform::S3Video& row = *result.value();
        // From here on the clip has a row on the server. Moving it from importedVideos to
        // s3VideoDict makes a later retry send the file for this row instead of registering a
        // second one.
        self->importedVideos.erase(cardIndex);
        self->s3VideoDict[cardIndex] = row;
        // The template may have been loaded again with fewer cards since the upload began. The row
        // is kept for retry and cancel, but there is no card to show it on.
        if (cardIndex >= self->templateCards.size()) return;
        self->templateCards[cardIndex]->localVideo =
            LocalVideo{fileAddress(row.url.value_or("")), name.value_or(""), row.assetID};
    };
    callbacks.uploadStarted = [weak, cardIndex] {
        if (auto self = weak.lock()) self->videoUploadDidBeginBindable->setValue(cardIndex);
    };
    callbacks.progress = [weak, cardIndex](double fraction) {
        if (auto self = weak.lock())
            self->videoUploadProgressBindable->setValue(Model::CardProgress{cardIndex, fraction});
    };
    // The row in s3VideoDict is left in place here, so a retry after this error goes through
    // uploadRegistered.
    callbacks.putFailed = [weak, cardIndex](const OVError& error) {
        if (auto self = weak.lock()) self->videoUploadErrorBindable->setValue(Model::CardError{cardIndex, error});
    };
    callbacks.status = [weak, cardIndex](const AWSVideoProcessingStatus& status) {
        if (auto self = weak.lock()) self->videoProcessingBindable->setValue(Model::CardStatus{cardIndex, status});
    };
    callbacks.completion = [weak, cardIndex](Result<bool> result) {
        auto self = weak.lock();
        if (!self) return;
        if (const auto* error = result.error()) {
            self->videoProcessErrorBindable->setValue(Model::CardError{cardIndex, *error});
            return;
        }
        self->videoUploadCompleteBindable->setValue(cardIndex);
    };
    return callbacks;
}

// Keeps the general error's code and replaces its text only when the status brings a message of
// its own; an empty message leaves the general text.
OVError failedStatusError(const AWSVideoProcessingStatus& status) {
    OVError error = OVError::somethingWentWrong();
    if (!status.processingMessage.empty()) error.localizedDescription = status.processingMessage;
    return error;
}

} // namespace

// The switches used when the environment brings none. Passing others in Environment::flags keeps a
// model away from the shared upload manager and the shared preferences.
VideoFlowFlags VideoFlowFlags::standard() {
    VideoFlowFlags flags;
    flags.setUploading = [](bool running) { VideoUploadManager::shared()->setTemplateMergeRunning(running); };
    // Changes one field in place and hands the whole struct to the save call, so the other
    // recording preferences keep their values.
    flags.setFromVideoFlow = [](bool running) {
        auto& preferences = PreferenceManager::shared();
        preferences.recordingPreferences.isFromVideoFlow = running;
        preferences.saveRecordingPreferences(preferences.recordingPreferences);
    };
    return flags;
}

// An empty environment makes the constructor fill in the standard flags, mediaDuration and the
// default movies folder.
std::shared_ptr<VideoTemplateMergeViewModel> VideoTemplateMergeViewModel::make(std::int64_t templateID) {
    return make(templateID, Environment{});
}

// The model must be owned by a shared_ptr. Its methods take weak_from_this for their callbacks,
// and without such an owner that pointer is empty and the answers would be dropped.
std::shared_ptr<VideoTemplateMergeViewModel> VideoTemplateMergeViewModel::make(std::int64_t templateID,
                                                                               Environment environment) {
    return std::shared_ptr<VideoTemplateMergeViewModel>(
        new VideoTemplateMergeViewModel(templateID, std::move(environment)));
}

// The initializers of flags_ and dataManager_ read environment_, not the parameter, which has been
// moved from by then. Members are initialized in the order the class declares them, so
// environment_ has to be declared ahead of both.
VideoTemplateMergeViewModel::VideoTemplateMergeViewModel(std::int64_t id, Environment environment)
    : templateID(id),
      environment_(std::move(environment)),
      flags_(environment_.flags ? *environment_.flags : VideoFlowFlags::standard()),
      dataManager_(std::make_unique<VideoTemplatesRequestManager>(environment_.pollInterval, environment_.pollLimit)),
      videoLibraryDataManager_(std::make_unique<VideoLibraryRequestManager>()) {
    if (!environment_.measureDuration) environment_.measureDuration = mediaDuration;
    // With no folder at all removeLocalFile would refuse every file, so an empty list gets the
    // product's folder inside the movies directory.
    if (environment_.localFileFolders.empty()) {
        environment_.localFileFolders.push_back(OVFileManager::shared().moviesDirectoryPath() /
                                                OVFileManager::productFolderName);
    }
}

// The weak pointers held by callbacks have already expired when this runs, so a callback set off
// by the cancelling finds no model and does nothing.
VideoTemplateMergeViewModel::~VideoTemplateMergeViewModel() {
    for (auto& [index, requests] : cardRequests_) requests->cancel();
}

// Makes the entry on first use. The entry is held by a unique_ptr, so the returned reference stays
// good when the map grows, until that entry is removed.
VideoTemplateMergeViewModel::CardRequests& VideoTemplateMergeViewModel::cardRequests(std::size_t cardIndex) {
    auto& slot = cardRequests_[cardIndex];
    if (!slot) slot = std::make_unique<CardRequests>();
    return *slot;
}

// Imports started through this manager belong to the card and stop when deleteCardAsset cancels
// the card's requests.
VideoTemplatesRequestManager& VideoTemplateMergeViewModel::cardImports(std::size_t cardIndex) {
    return cardRequests(cardIndex).imports;
}

// --- The template

void VideoTemplateMergeViewModel::loadTemplate() {
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    dataManager_->loadVideoTemplate(templateID, [weak](Response<VideoTemplate> response) {
        if (auto self = weak.lock()) self->didLoadTemplate(response.result);
    });
}

// An error leaves the template and cards from an earlier load as they were. A success replaces the
// cards with new objects, so weak pointers to the old ones can expire, which preloadFrom allows
// for.
void VideoTemplateMergeViewModel::didLoadTemplate(const Result<VideoTemplate>& result) {
    if (const auto* error = result.error()) {
        errorBindable->setValue(*error);
        return;
    }
    const VideoTemplate& loaded = *result.value();
    template_ = loaded;
    templateCards.clear();
    for (const auto& card : loaded.videoTemplateCard.value_or(std::vector<VideoTemplateCard>{})) {
        templateCards.push_back(std::make_shared<VideoMergeVideoTemplateCard>(card));
    }
    // Set last, so whoever reacts to the new template finds template_ and templateCards already
    // matching it.
    videoTemplateBindable->setValue(loaded);
}

// --- Pictures of locked cards

void VideoTemplateMergeViewModel::preloadTemplateAssets(std::function<void()> completion) {
    // The waiter is stored before the check below, so a call made during a running pass is still
    // answered. If there is nothing to fetch, the waiters run before this method returns.
    if (completion) preloadWaiters_.push_back(std::move(completion));
    if (preloading_) return; // the running pass calls every waiter when it ends
    preloading_ = true;
    preloadFrom(0);
}

// Fetches one picture at a time: the loop stops at the first card that needs one, and the
// download's callback goes on with the next index. If cards 1 and 3 of four need a picture, the
// calls are preloadFrom(0), preloadFrom(2) and preloadFrom(4); the last finds no card and ends the
// pass.
void VideoTemplateMergeViewModel::preloadFrom(std::size_t index) {
    for (; index < templateCards.size(); ++index) {
        const MergeCard& card = templateCards[index];
        // Cards that already hold their bytes are skipped, so a second merge fetches just the
        // pictures that are still missing.
        if (!card->isLocked() || !card->isImageAsset() || card->imageData) continue;
        const auto& address = card->videoTemplateCard.signedURL;
        if (!address || address->empty()) continue;
        std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
        std::weak_ptr<VideoMergeVideoTemplateCard> weakCard = card;
        downloadImage(*address, environment_.imageTimeout,
                      [weak, weakCard, index](std::optional<DownloadedImage> picture) {
                          auto self = weak.lock();
                          if (!self) return;
                          // The card may have been replaced or given its bytes by other means
                          // during the download; in both cases the fetched picture is discarded.
                          if (auto target = weakCard.lock(); target && picture && !target->imageData) {
                              target->imageData = std::move(picture->bytes);
                          } else if (!picture) {
                              platform::log(platform::LogLevel::warning, "templates",
                                            "the picture of locked card " + std::to_string(index + 1) +
                                                " could not be fetched; the merge goes on without it");
                          }
                          // Reached after a failed download too. Without this call the pass would
                          // not end, and the waiters, a pending merge among them, would not be
                          // called.
                          self->preloadFrom(index + 1);
                      });
        return;
    }
    finishPreload();
}

// Clears the flag and takes the waiters out of the member before calling them. A waiter may then
// ask for another pass, which adds to preloadWaiters_, without disturbing the loop here.
void VideoTemplateMergeViewModel::finishPreload() {
    preloading_ = false;
    auto waiters = std::move(preloadWaiters_);
    // A moved-from vector is valid, but its content is unspecified; clearing makes sure no waiter
    // is called twice.
    preloadWaiters_.clear();
    for (auto& waiter : waiters) waiter();
}

// --- The merge

std::vector<std::size_t> VideoTemplateMergeViewModel::validateAndMerge(bool transitionEnabled, MergeHandlers handlers) {
    std::vector<std::size_t> incomplete;
    // Gathers the zero-based indexes of all incomplete cards, not just the first, so the caller
    // can mark them together. A non-empty list means that no merge was started.
    for (std::size_t i = 0; i < templateCards.size(); ++i) {
        if (templateCards[i]->isIncomplete()) incomplete.push_back(i);
    }
    if (!incomplete.empty()) return incomplete;
    merging_ = true;
    // The steps capture this run instead of reading mergeRun_, so they keep their own handlers and
    // cancelled flag even when the member is reset or points to another run.
    auto run = std::make_shared<MergeRun>();
    run->handlers = std::move(handlers);
    mergeRun_ = run;
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    preloadTemplateAssets([weak, transitionEnabled, run] {
        if (auto self = weak.lock()) self->mergeVideos(transitionEnabled, run);
    });
    return incomplete;
}

// The chosen track comes before the imported one. The result is empty only when neither gives an
// address, and the merge then goes out without a measured duration.
std::optional<std::string> VideoTemplateMergeViewModel::audioDurationSource() const {
    if (selectedAudio) return selectedAudio->url;
    if (uploadedAudio && uploadedAudio->url) return uploadedAudio->url;
    return std::nullopt;
}

// Copies what the request needs out of the live cards. The audio id is that of the imported
// record, not of the chosen library track, and audioDuration stays unset for the caller to fill
// in.
MergeSnapshot VideoTemplateMergeViewModel::snapshot(bool transitionEnabled) const {
    MergeSnapshot snapshot;
    for (const auto& card : templateCards) snapshot.cards.push_back(MergeCardSnapshot::of(*card));
    if (template_) snapshot.templateName = template_->name;
    snapshot.transitionEnabled = transitionEnabled;
    if (uploadedAudio) snapshot.audioID = uploadedAudio->id;
    return snapshot;
}

// Builds the merge fields without sending anything. The duration comes from the caller, and the
// default parameters that sendMerge adds are not included.
Dictionary VideoTemplateMergeViewModel::mergeBody(bool transitionEnabled, std::optional<double> audioDuration) const {
    MergeSnapshot cards = snapshot(transitionEnabled);
    cards.audioDuration = audioDuration;
    return mergeRequestBody(cards);
}

void VideoTemplateMergeViewModel::mergeVideos(bool transitionEnabled, const Run& run) {
    if (run->cancelled) return; // cancelled while the pictures were fetched
    // The cards are read here, on the main thread, once: what the screens change afterwards does
    // not reach this request.
    MergeSnapshot snapshot = this->snapshot(transitionEnabled);
    // Raised after the cancelled check, so a run that was cancelled during the preload does not
    // switch the flags on.
    flags_.set(true);

    // A duration the track already carries is used as it is, and the request goes out at once.
    // Otherwise the address from audioDurationSource is measured in the background, and with no
    // music at all the field stays unset.
    if (selectedAudio && selectedAudio->duration) {
        snapshot.audioDuration = selectedAudio->duration;
    } else if (auto source = audioDurationSource()) {
        // Reading a track's header may take a while: not on the main thread.
        std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
        // The function is copied so that the background job does not touch the model, which
        // belongs to the main thread; the weak pointer is locked only after the hop back.
        auto measure = environment_.measureDuration;
        platform::GlobalQueue::async([weak, measure, source = *source, snapshot, run]() mutable {
            snapshot.audioDuration = measure(source);
            platform::MainQueue::async([weak, snapshot = std::move(snapshot), run]() mutable {
                auto self = weak.lock();
                // Cancelled while the music was measured: nothing is sent.
                if (self && !run->cancelled) self->sendMerge(std::move(snapshot), run);
            });
        });
        return;
    }
    sendMerge(std::move(snapshot), run);
}

// Puts the default parameters and the merge fields into one body. The answer is reduced to the new
// video's id or an error before didSubmitMerge sees it.
void VideoTemplateMergeViewModel::sendMerge(MergeSnapshot snapshot, const Run& run) {
    Dictionary body = NetworkRequestManager::defaultParameters();
    body.update(mergeRequestBody(snapshot));
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    dataManager_->request(rawValue(APIPath::mergeVideos), RequestMethod::POST, Dictionary::object(), body,
                          RequestEncoding::json(), false, [weak, run](Response<Dictionary> response) {
                              if (auto self = weak.lock()) {
                                  self->didSubmitMerge(VideoTemplatesRequestManager::assetID(response).result, run);
                              }
                          });
}

// The cancelled check comes first, so a cancelled run calls none of its handlers, not even the one
// for failure.
void VideoTemplateMergeViewModel::didSubmitMerge(const Result<std::int64_t>& result, const Run& run) {
    if (run->cancelled) {
        // Cancelled while the merge was on its way: the video it made is not wanted.
        if (const auto* assetID = result.value()) {
            videoLibraryDataManager_->deleteVideos(std::to_string(*assetID), [](Response<bool>) {});
        }
        return;
    }
    if (const auto* error = result.error()) {
        failMerge(*error, run);
        return;
    }
    const std::int64_t assetID = *result.value();
    // Stored before the handler is called, so code reacting to mergeSubmitted can already read the
    // id, for example to pass it to cancelMerge.
    mergeVideoAssetID = std::to_string(assetID);
    if (run->handlers.mergeSubmitted) run->handlers.mergeSubmitted(assetID);
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    // The merge request yields an id; the render is asked for separately. Polling begins only once
    // this request has succeeded, and a failure here ends the run through failMerge.
    dataManager_->renderImmediately(assetID, [weak, assetID, run](Response<NoValue> response) {
        auto self = weak.lock();
        if (!self || run->cancelled) return;
        if (const auto* error = response.result.error()) {
            self->failMerge(*error, run);
            return;
        }
        if (run->handlers.renderRequested) run->handlers.renderRequested();
        self->pollProcessingStatus(assetID, run);
    });
}

// Hands the status to processingStatus first and then acts on the final ones. A status that is
// neither failed nor success changes nothing here, and the run stays open.
void VideoTemplateMergeViewModel::pollProcessingStatus(std::int64_t assetID, const Run& run) {
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    dataManager_->fetchOperationStatus(std::to_string(assetID), true,
                                       [weak, assetID, run](Response<AWSVideoProcessingStatus> response) {
                                           auto self = weak.lock();
                                           if (!self || run->cancelled) return;
                                           if (const auto* error = response.result.error()) {
                                               self->failMerge(*error, run);
                                               return;
                                           }
                                           const auto& status = *response.result.value();
                                           // This refers into the run, which the callback itself
                                           // holds, so the handlers outlive the reset of mergeRun_
                                           // below.
                                           const auto& handlers = run->handlers;
                                           if (handlers.processingStatus) handlers.processingStatus(status);
                                           if (status.status == AWSVideoConvertionStatus::failed) {
                                               self->failMerge(failedStatusError(status), run);
                                           } else if (status.status == AWSVideoConvertionStatus::success) {
                                               // The state is settled before processingFinished is
                                               // called, so that handler finds no merge running and
                                               // may start the next one.
                                               self->flags_.set(false);
                                               self->merging_ = false;
                                               // Another merge may have taken the member since;
                                               // only the run's own entry is cleared.
                                               if (self->mergeRun_ == run) self->mergeRun_.reset();
                                               if (handlers.processingFinished) handlers.processingFinished(assetID);
                                           }
                                       });
}

// The common end for errors from the submission, the render request and the polling. The state is
// cleared before the handler runs, so the handler may start a new merge; the cards are not
// touched.
void VideoTemplateMergeViewModel::failMerge(const OVError& error, const Run& run) {
    platform::log(platform::LogLevel::warning, "templates",
                  "the template merge failed (" + std::to_string(error.code) + ")");
    flags_.set(false);
    merging_ = false;
    if (mergeRun_ == run) mergeRun_.reset();
    if (run->handlers.failed) run->handlers.failed(error);
}

// Marks the run before letting go of it: steps still on their way hold the same object and stop
// when they see the flag. Pass the id if the merge has already been submitted, so that its video
// is deleted.
void VideoTemplateMergeViewModel::cancelMerge(const std::optional<std::string>& assetID) {
    if (mergeRun_) mergeRun_->cancelled = true;
    mergeRun_.reset();
    deleteMergedVideo(assetID);
}

// --- Card contents

void VideoTemplateMergeViewModel::fetchVideoPreview(std::int64_t assetID, std::size_t cardIndex, bool isImage) {
    // Goes through the card's own manager, so clearing the card stops it. An error is reported on
    // the general errorBindable and does not name the card.
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    cardRequests(cardIndex).previews.fetchVideoPreview(
        std::to_string(assetID), [weak, cardIndex, isImage](Response<VideoPreview> response) {
            auto self = weak.lock();
            if (!self) return;
            if (const auto* error = response.result.error()) {
                self->errorBindable->setValue(*error);
                return;
            }
            self->videoPreviewBindable->setValue(PreviewForCard{*response.result.value(), cardIndex, isImage});
        });
}

void VideoTemplateMergeViewModel::importLibraryImage(std::optional<std::int64_t> mediaID, std::size_t cardIndex) {
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    cardRequests(cardIndex).imports.importExistingMedia(mediaID.value_or(0),
                                                        [weak, cardIndex](Response<std::vector<Video>> response) {
                                                            if (auto self = weak.lock())
                                                                self->didUploadImage(response.result, cardIndex);
                                                        });
}

void VideoTemplateMergeViewModel::didUploadImage(const Result<std::vector<Video>>& result, std::size_t cardIndex) {
    if (const auto* error = result.error()) {
        imageImportFromOrbelLibraryErrorBindable->setValue(*error);
        return;
    }
    // An empty answer, or an index beyond the present cards, leaves the cards as they are and sets
    // no bindable.
    if (result.value()->empty() || cardIndex >= templateCards.size()) return;
    const Video& record = result.value()->front();
    const MergeCard& card = templateCards[cardIndex];
    // The card takes the imported record at once and drops its earlier importedImage. The bytes
    // follow separately, so the record stays on the card even if it has no address or the download
    // fails.
    card->uploadImage = record;
    card->importedImage.reset();
    if (!record.url) return;
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    // The task is kept with the card's requests so that cancelling them stops this download as
    // well.
    cardRequests(cardIndex).download = downloadImage(
        *record.url, environment_.imageTimeout, [weak, cardIndex](std::optional<DownloadedImage> picture) {
            auto self = weak.lock();
            if (!self || !picture) return;
            self->imageImportFromOrbelLibraryBindable->setValue(ImageForCard{std::move(picture->bytes), cardIndex});
        });
}

void VideoTemplateMergeViewModel::uploadAudio(const Audio& audio) {
    selectedAudio = audio;
    // Numbers the choices so that a late answer cannot replace a newer one. If track A is request
    // 1 and track B then makes the counter 2, A's answer compares 1 with 2 and is dropped.
    const std::uint64_t request = ++audioRequest_;
    std::weak_ptr<VideoTemplateMergeViewModel> weak = weak_from_this();
    dataManager_->importS3Media(audio.bucket, audio.key,
                                [weak, request, track = audio.id](Response<std::vector<Video>> response) {
                                    auto self = weak.lock();
                                    // Only the answer for the newest choice counts.
                                    if (!self || request != self->audioRequest_) return;
                                    self->didUploadAudio(response.result);
                                    // Must follow didUploadAudio, which clears importedTrackID_.
                                    // The id is set only when a record arrived, so it always names
                                    // the track that uploadedAudio was made from.
                                    if (self->uploadedAudio && response.result.isSuccess())
                                        self->importedTrackID_ = track;
                                });
}

void VideoTemplateMergeViewModel::didUploadAudio(const Result<std::vector<Video>>& result) {
    if (const auto* videos = result.value()) {
        // A successful but empty answer clears the imported music instead of keeping the previous
        // record.
        uploadedAudio = videos->empty() ? std::nullopt : std::optional<Video>(videos->front());
        importedTrackID_.reset();
    }
}

void VideoTemplateMergeViewModel::applyMusicChoice(MusicChange change, const std::optional<Audio>& track) {
    switch (change) {
    case MusicChange::unchanged:
        return;
    case MusicChange::cleared:
        ++audioRequest_; // an import still on its way no longer counts
        selectedAudio.reset();
        uploadedAudio.reset();
        importedTrackID_.reset();
        return;
    case MusicChange::chosen:
        if (!track) return;
        // Both parts are needed: the imported record and the id of the track it came from.
        // Choosing track 7 again after its import just selects it, while track 8 goes through
        // uploadAudio.
        if (uploadedAudio && importedTrackID_ && *importedTrackID_ == track->id) {
            selectedAudio = track; // already imported: nothing to send
            return;
        }
        uploadAudio(*track);
        return;
    }
}

// --- A card's own clip or picture

std::shared_ptr<ImportVideoUploader> VideoTemplateMergeViewModel::makeUploader() {
    return environment_.makeUploader ? environment_.makeUploader() : ImportVideoUploader::make();
}

void VideoTemplateMergeViewModel::uploadLocalVideo(const std::filesystem::path& file,
                                                   const std::optional<std::string>& name, bool recordFromMobile,
                                                   std::size_t cardIndex) {
    // Kept until the registration answers, so a failed one can be sent again.
    importedVideos[cardIndex] = PendingClip{file, name, recordFromMobile};
    // Forgets an earlier clip or picture of this card, so that retryVideoUpload and hasCardUpload
    // answer for the new file.
    s3VideoDict.erase(cardIndex);
    pictureImports_.erase(cardIndex);
    auto uploader = makeUploader();
    // Replaces the card's previous uploader. The map is what keeps the new one after this method
    // returns, so removing the entry gives up that hold.
    uploaders_[cardIndex] = uploader;
    ImportedVideoFile imported{file, "New Recording Description", recordFromMobile, true};
    uploader->importVideo(std::move(imported), cardCallbacks(weak_from_this(), cardIndex, name));
}

// Sends the file for a clip that is already registered. The card must have a row in s3VideoDict,
// since at() throws without one; retryVideoUpload checks this first.
void VideoTemplateMergeViewModel::uploadRegistered(std::size_t cardIndex) {
    auto uploader = uploaders_[cardIndex];
    // The lookup above leaves a null entry when the card has no uploader yet; this fills the same
    // entry and the local pointer together.
    if (!uploader) uploader = uploaders_[cardIndex] = makeUploader();
    auto callbacks = cardCallbacks(weak_from_this(), cardIndex, std::nullopt);
    // The row exists already, so the registration step must not report again; the name passed
    // above as nullopt is used only there.
    callbacks.registered = nullptr;
    uploader->uploadFile(s3VideoDict.at(cardIndex), std::move(callbacks));
}

// Tries the card's picture first, then a clip whose registration has not succeeded, then a
// registered clip whose file is sent again. Returns false when the card has none of these.
bool VideoTemplateMergeViewModel::retryVideoUpload(std::size_t cardIndex) {
    if (retryPicture(cardIndex)) return true;
    if (auto pending = importedVideos.find(cardIndex); pending != importedVideos.end()) {
        // A copy, because uploadLocalVideo takes its arguments by reference and overwrites the
        // very map entry they would otherwise point into.
        const PendingClip clip = pending->second;
        uploadLocalVideo(clip.file, clip.name, clip.recordFromMobile, cardIndex);
        return true;
    }
    if (s3VideoDict.count(cardIndex)) {
        uploadRegistered(cardIndex);
        return true;
    }
    return false;
}

// True for finished clips as well, since the completion callback leaves the row in s3VideoDict.
bool VideoTemplateMergeViewModel::hasCardUpload(std::size_t cardIndex) const {
    return s3VideoDict.count(cardIndex) || importedVideos.count(cardIndex) || pictureImports_.count(cardIndex);
}

void VideoTemplateMergeViewModel::cancelCardUpload(std::size_t cardIndex) {
    uploaders_.erase(cardIndex); // releasing the uploader stops it
    importedVideos.erase(cardIndex);
    cancelPicture(cardIndex);
    if (auto registered = s3VideoDict.find(cardIndex); registered != s3VideoDict.end()) {
        // Read before the erase, which destroys the row that the iterator points to.
        const std::int64_t asset = registered->second.assetID;
        s3VideoDict.erase(registered);
        if (cardIndex < templateCards.size()) {
            auto& card = *templateCards[cardIndex];
            // The card is emptied only if it still shows this very clip; one that has received
            // another clip since keeps it.
            if (card.localVideo && card.localVideo->assetID == asset) card.localVideo.reset();
        }
        deleteCardAsset(cardIndex, asset);
    }
}

void VideoTemplateMergeViewModel::clearCard(std::size_t cardIndex,
                                            const std::vector<std::filesystem::path>& localFiles) {
    if (cardIndex >= templateCards.size()) return;
    auto& card = *templateCards[cardIndex];
    // Only the clip the flow registered is the flow's to delete; a library item is the user's.
    std::optional<std::int64_t> ownAsset;
    // Taken before clearContent empties the card. Ids of zero or less do not stand for a clip on
    // the server and are left out.
    if (card.localVideo && card.localVideo->assetID > 0) ownAsset = card.localVideo->assetID;
    uploaders_.erase(cardIndex);
    importedVideos.erase(cardIndex);
    s3VideoDict.erase(cardIndex);
    pictureImports_.erase(cardIndex);
    card.clearContent();
    // Called even without an id of its own to delete, because it also cancels the card's running
    // requests, whose late answers could fill the emptied card again.
    deleteCardAsset(cardIndex, ownAsset);
    // The list is only a proposal: removeLocalFile leaves alone any file that was not tracked or
    // lies outside the allowed folders.
    for (const auto& file : localFiles) removeLocalFile(file);
}

// --- Deleting

void VideoTemplateMergeViewModel::deleteMergedVideo(const std::optional<std::string>& assetID) {
    mergeVideoAssetID.reset();
    merging_ = false;
    // Without an id the requests are left running. A merge still being submitted can then answer,
    // and didSubmitMerge uses the id in that answer to delete the unwanted video.
    if (!assetID || assetID->empty()) return;
    // Stops the template requests, the status polling included, before the video they ask about is
    // deleted.
    dataManager_->cancelAllRequests();
    videoLibraryDataManager_->deleteVideos(*assetID, [](Response<bool>) {});
}

// Cancels the card's requests in every case and deletes only for a positive id. The deletion goes
// through the shared library manager, so cancelling the card again does not stop it, and its
// result is ignored.
void VideoTemplateMergeViewModel::deleteCardAsset(std::size_t cardIndex, std::optional<std::int64_t> assetID) {
    if (auto found = cardRequests_.find(cardIndex); found != cardRequests_.end()) found->second->cancel();
    if (!assetID || *assetID <= 0) return;
    videoLibraryDataManager_->deleteVideos(std::to_string(*assetID), [](Response<bool>) {});
}

void VideoTemplateMergeViewModel::trackLocalFile(const std::filesystem::path& file) {
    std::error_code error;
    // Stored in resolved form, so that removeLocalFile recognizes the file even when it is given
    // under another spelling or through a link.
    trackedFiles_.insert(std::filesystem::weakly_canonical(file, error));
}

// Deletes a file only when two conditions hold: it was registered with trackLocalFile, and it lies
// inside one of the environment's folders. Either one alone gives false and leaves the disk
// unchanged.
bool VideoTemplateMergeViewModel::removeLocalFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto canonical = std::filesystem::weakly_canonical(file, error);
    if (error || trackedFiles_.count(canonical) == 0) return false;
    bool inside = false;
    for (const auto& folder : environment_.localFileFolders) inside = inside || isInside(canonical, folder);
    if (!inside) return false;
    // The file stops being tracked before the removal is tried, so a second call returns false
    // unless it is tracked again.
    trackedFiles_.erase(canonical);
    // remove gives false without an error when the file is already gone, so true means that this
    // call deleted it.
    return std::filesystem::remove(canonical, error) && !error;
}

} // namespace ov
