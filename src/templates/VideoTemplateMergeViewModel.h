#pragma once

#include "backend/AWSVideoProcessingStatus.h"
#include "backend/Audio.h"
#include "backend/StatusPollLimit.h"
#include "backend/Video.h"
#include "backend/VideoLibraryRequestManager.h"
#include "backend/VideoPreview.h"
#include "backend/VideoTemplatesRequestManager.h"
#include "foundation/Bindable.h"
#include "foundation/OVError.h"
#include "platform/store/StoreEntities.h"
#include "templates/MergeRequestBody.h"
#include "templates/VideoMergeVideoTemplateCard.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ov {

// The two flags that tell the rest of the application a template merge is running: the upload
// coordinator's "uploading" (the recording road waits) and the recording preferences'
// "from the video flow" (a recording reports to the template screens, not the preview).
struct VideoFlowFlags {
    std::function<void(bool)> setUploading;
    std::function<void(bool)> setFromVideoFlow;

    // The application's own: the upload coordinator and the stored recording preferences.
    static VideoFlowFlags standard();
    void set(bool running) const {
        if (setUploading) setUploading(running);
        if (setFromVideoFlow) setFromVideoFlow(running);
    }
};

// The model behind a template merge: the template, one card per template card with what the
// user put into it, and the merge of all cards into one video (merge, render, processing
// status). Main thread; it never touches a view: screens observe its bindables (delivered on the
// main queue) and the handlers they pass to the merge. Made with `make` (completions hold it
// weakly and do nothing once it is gone).
class ImageImporter;
class ImportVideoUploader;

// How a closed settings panel left the music: untouched, a track picked, or the no-music entry
// picked.
enum class MusicChange { unchanged, chosen, cleared };

class VideoTemplateMergeViewModel : public std::enable_shared_from_this<VideoTemplateMergeViewModel> {
public:
    struct Environment {
        std::chrono::milliseconds pollInterval = ProcessingStatusPoller::defaultInterval; // 3 s
        StatusPollLimit pollLimit;
        // How long one picture download may take before the merge goes on without it.
        std::chrono::milliseconds imageTimeout{30000};
        // The length in seconds of the media at an address; none when it cannot be read. Runs off
        // the main thread. Empty: read the file's header (local files and http(s) addresses).
        std::function<std::optional<double>(const std::string& url)> measureDuration;
        // Empty: `VideoFlowFlags::standard()`.
        std::optional<VideoFlowFlags> flags;
        // The folders whose files the flow may delete (the recordings and the imports); empty: the
        // product's folder in the user's Movies folder.
        std::vector<std::filesystem::path> localFileFolders;
        // The uploader of a card's clip; empty: `ImportVideoUploader::make()`.
        std::function<std::shared_ptr<ImportVideoUploader>()> makeUploader;
        // The importer of a card's picture; empty: `ImageImporter::make()`.
        std::function<std::shared_ptr<ImageImporter>()> makeImageImporter;
    };

    // The handlers of one merge. Each failure of the merge, its render or its processing (a
    // failed request, an answer without "asset_id", a status of "failed", the poll limit) ends in
    // `failed`, once, after the flow's flags have been cleared; nothing else follows it.
    struct MergeHandlers {
        std::function<void(std::int64_t assetID)> mergeSubmitted;
        std::function<void()> renderRequested;
        std::function<void(const AWSVideoProcessingStatus&)> processingStatus; // every answer
        std::function<void(std::int64_t assetID)> processingFinished;          // success
        std::function<void(const OVError&)> failed;
    };

    static std::shared_ptr<VideoTemplateMergeViewModel> make(std::int64_t templateID);
    static std::shared_ptr<VideoTemplateMergeViewModel> make(std::int64_t templateID, Environment environment);
    ~VideoTemplateMergeViewModel();
    VideoTemplateMergeViewModel(const VideoTemplateMergeViewModel&) = delete;
    VideoTemplateMergeViewModel& operator=(const VideoTemplateMergeViewModel&) = delete;

    const std::int64_t templateID;

    std::shared_ptr<Bindable<VideoTemplate>> videoTemplateBindable = Bindable<VideoTemplate>::create();
    std::shared_ptr<Bindable<OVError>> errorBindable = Bindable<OVError>::create();
    struct PreviewForCard {
        VideoPreview preview;
        std::size_t cardIndex = 0;
        bool isImage = false;
    };
    std::shared_ptr<Bindable<PreviewForCard>> videoPreviewBindable = Bindable<PreviewForCard>::create();
    struct ImageForCard {
        std::string bytes;
        std::size_t cardIndex = 0;
    };
    std::shared_ptr<Bindable<ImageForCard>> imageImportFromOrbelLibraryBindable = Bindable<ImageForCard>::create();
    std::shared_ptr<Bindable<OVError>> imageImportFromOrbelLibraryErrorBindable = Bindable<OVError>::create();

    // A card's clip or picture on its way to the back end. Every report names its card, so an
    // error shows on the card it belongs to, with Retry.
    struct CardError {
        std::size_t cardIndex = 0;
        OVError error;
    };
    struct CardProgress {
        std::size_t cardIndex = 0;
        double fraction = 0;
    };
    struct CardStatus {
        std::size_t cardIndex = 0;
        AWSVideoProcessingStatus status;
    };
    // The registration of a clip failed (the file is kept for a retry).
    std::shared_ptr<Bindable<CardError>> videoImportErrorBindable = Bindable<CardError>::create();
    std::shared_ptr<Bindable<std::size_t>> videoUploadDidBeginBindable = Bindable<std::size_t>::create();
    std::shared_ptr<Bindable<CardProgress>> videoUploadProgressBindable = Bindable<CardProgress>::create();
    // The transfer failed (the registration is kept for a retry).
    std::shared_ptr<Bindable<CardError>> videoUploadErrorBindable = Bindable<CardError>::create();
    std::shared_ptr<Bindable<std::size_t>> videoUploadCompleteBindable = Bindable<std::size_t>::create();
    std::shared_ptr<Bindable<CardStatus>> videoProcessingBindable = Bindable<CardStatus>::create();
    std::shared_ptr<Bindable<CardError>> videoProcessErrorBindable = Bindable<CardError>::create();
    std::shared_ptr<Bindable<CardProgress>> imageUploadProgressBindable = Bindable<CardProgress>::create();
    std::shared_ptr<Bindable<std::size_t>> imageUploadBindable = Bindable<std::size_t>::create();
    std::shared_ptr<Bindable<CardError>> imageUploadErrorBindable = Bindable<CardError>::create();

    // A clip whose registration failed, kept for a retry.
    struct PendingClip {
        std::filesystem::path file;
        std::optional<std::string> name;
        bool recordFromMobile = false;
    };
    std::map<std::size_t, PendingClip> importedVideos;
    // The registered clip or picture of a card, kept for a retry and for a cancel.
    std::map<std::size_t, platform::S3Video> s3VideoDict;

    std::vector<MergeCard> templateCards; // in template order; empty until the template loads
    std::size_t selectedTemplateCardIndex = 0;
    std::optional<Audio> selectedAudio;           // the music track the user chose
    std::optional<Video> uploadedAudio;           // its import; the id is the merge's "audio_id"
    std::optional<std::string> mergeVideoAssetID; // the last submitted merge, as decimal text

    // GET "video-templates/<id>": fills `templateCards` and fires `videoTemplateBindable`, or
    // fires `errorBindable`.
    void loadTemplate();
    void didLoadTemplate(const Result<VideoTemplate>& result);

    // Fetches, one at a time, the pictures of locked picture cards that have none yet, then runs
    // `completion` on the main thread. Every card ends its wait: a card without an address is
    // skipped, a download that fails, answers an error or brings no picture goes on to the next
    // card, and so does one that takes longer than the environment's time-out.
    void preloadTemplateAssets(std::function<void()> completion = {});

    // Indices of the cards neither locked nor filled, ascending. With none the merge has started:
    // the pictures of locked cards are fetched, then the request is built from the cards as they
    // are at that moment (on the main thread) and sent.
    std::vector<std::size_t> validateAndMerge(bool transitionEnabled, MergeHandlers handlers);
    // The body the merge would send now (without the default parameters), with a known duration.
    Dictionary mergeBody(bool transitionEnabled, std::optional<double> audioDuration) const;

    // GET "video/preview/<asset id>" for a card: fires `videoPreviewBindable` or `errorBindable`.
    void fetchVideoPreview(std::int64_t assetID, std::size_t cardIndex, bool isImage);
    // Imports a media-library item as the card's picture; the picture's bytes arrive on
    // `imageImportFromOrbelLibraryBindable`.
    void importLibraryImage(std::optional<std::int64_t> mediaID, std::size_t cardIndex);
    void didUploadImage(const Result<std::vector<Video>>& result, std::size_t cardIndex);
    // Keeps the track as `selectedAudio` and imports its file; the record becomes `uploadedAudio`.
    void uploadAudio(const Audio& audio);
    void didUploadAudio(const Result<std::vector<Video>>& result);
    // What a closed settings panel chose: nothing changes for `unchanged`; `cleared` drops the
    // music (the template's too); `chosen` keeps the track and imports it unless that very track
    // is already imported.
    void applyMusicChoice(MusicChange change, const std::optional<Audio>& track);
    // Whether the merge carries music (a chosen track or the template's).
    bool hasMusic() const { return selectedAudio.has_value() || uploadedAudio.has_value(); }

    // Registers a card's clip with the back end, uploads it and follows its processing (the
    // card's `localVideo` is set once registered). Reports on the video bindables.
    void uploadLocalVideo(const std::filesystem::path& file, const std::optional<std::string>& name,
                          bool recordFromMobile, std::size_t cardIndex);
    // Sends a card's clip or picture again: a failed registration is registered again, a
    // registered file is uploaded again. Answers whether there was anything to send.
    bool retryVideoUpload(std::size_t cardIndex);
    // Imports the card's picture from disk (its `imageData`, named `imageName`): POST
    // "video/import_media_for_product_review" with "local_file", "file_name" and "description"
    // the name and "size" the bytes' count; the card's `uploadImage` becomes the answer's first
    // record, and an `ImageImporter` puts the bytes to its bucket and key. Reports on the image
    // bindables (done: `imageUploadBindable`).
    void uploadImportedImage(std::size_t cardIndex);
    // A card's clip or picture is on its way, or failed and waits for a retry.
    bool hasCardUpload(std::size_t cardIndex) const;
    // Stops a card's upload and forgets it (the registered asset is deleted on the back end).
    void cancelCardUpload(std::size_t cardIndex);
    // Empties a card: stops its requests and uploads, forgets what the flow wrote for it,
    // deletes its own clip's asset on the back end and its tracked local files.
    void clearCard(std::size_t cardIndex, const std::vector<std::filesystem::path>& localFiles = {});

    // Stops following the merged video and deletes it on the back end. Clears `mergeVideoAssetID`
    // first in every case; without an id nothing is sent.
    void deleteMergedVideo(const std::optional<std::string>& assetID);
    // The user cancelled the merge (`assetID`: the merged video's, once the merge has answered):
    // every step still to come is dropped wherever the merge is (fetching pictures, measuring the
    // music, waiting for the merge's answer, rendering, polling), none of its handlers is called,
    // and the merged video is deleted (`deleteMergedVideo`). A merge already sent that answers
    // afterwards has its video deleted and goes no further. A new merge may start at once.
    void cancelMerge(const std::optional<std::string>& assetID);
    // A card was emptied: stops that card's own requests (and no other card's, nor the merge's)
    // and deletes its asset on the back end, only when there is one.
    void deleteCardAsset(std::size_t cardIndex, std::optional<std::int64_t> assetID);

    // Local files: a file the flow made or copied (a card's recording, an imported clip) is
    // tracked; `removeLocalFile` deletes only such a file, and only inside the flow's folders
    // (never an address that came from the back end). Answers whether it deleted.
    void trackLocalFile(const std::filesystem::path& file);
    bool removeLocalFile(const std::filesystem::path& file);

    VideoTemplatesRequestManager& dataManager() { return *dataManager_; }
    bool isPreloading() const { return preloading_; }
    // From a merge that passed validation until it ends (finished, failed or cancelled).
    bool isMerging() const { return merging_; }
    const VideoFlowFlags& flags() const { return flags_; }

private:
    VideoTemplateMergeViewModel(std::int64_t templateID, Environment environment);

    void preloadFrom(std::size_t index);
    void finishPreload();
    MergeSnapshot snapshot(bool transitionEnabled) const;
    // One merge from its validation to its end, with its handlers; a cancel drops it.
    struct MergeRun {
        MergeHandlers handlers;
        bool cancelled = false;
    };
    using Run = std::shared_ptr<MergeRun>;
    void mergeVideos(bool transitionEnabled, const Run& run);
    void sendMerge(MergeSnapshot snapshot, const Run& run);
    void didSubmitMerge(const Result<std::int64_t>& result, const Run& run);
    void pollProcessingStatus(std::int64_t assetID, const Run& run);
    void failMerge(const OVError& error, const Run& run);
    struct CardRequests;
    CardRequests& cardRequests(std::size_t cardIndex);
    // The card's own client of imports (cancelled with the card's other requests).
    VideoTemplatesRequestManager& cardImports(std::size_t cardIndex);
    std::optional<std::string> audioDurationSource() const;

    Environment environment_;
    VideoFlowFlags flags_;
    std::unique_ptr<VideoTemplatesRequestManager> dataManager_;
    std::unique_ptr<VideoLibraryRequestManager> videoLibraryDataManager_;
    // Each card's own requests (previews, imports, picture downloads), so emptying one card
    // cancels only its own.
    std::map<std::size_t, std::unique_ptr<CardRequests>> cardRequests_;
    std::optional<VideoTemplate> template_;
    bool preloading_ = false;
    bool merging_ = false;
    Run mergeRun_; // the merge under way
    std::vector<std::function<void()>> preloadWaiters_;
    std::set<std::filesystem::path> trackedFiles_;
    std::optional<std::int64_t> importedTrackID_; // the track `uploadedAudio` was imported from
    std::uint64_t audioRequest_ = 0;              // the newest music import
    std::map<std::size_t, std::shared_ptr<ImportVideoUploader>> uploaders_;
    // A card's picture on its way (or failed): its importer (releasing it stops the put) and,
    // once registered, where its bytes go.
    struct PictureImport {
        std::shared_ptr<ImageImporter> importer;
        std::optional<Video> target;
    };
    std::map<std::size_t, PictureImport> pictureImports_;

    std::shared_ptr<ImportVideoUploader> makeUploader();
    void uploadRegistered(std::size_t cardIndex);
    // MergeCardPictures.cpp
    void putPicture(std::size_t cardIndex, const Video& target);
    void pictureDone(std::size_t cardIndex, const Result<bool>& result);
    bool retryPicture(std::size_t cardIndex);
    void cancelPicture(std::size_t cardIndex);
};

} // namespace ov
