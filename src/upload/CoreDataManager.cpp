/*
 * Turns preferences, chunk files and decoded back-end answers into rows of the recording store,
 * deletes such rows and flushes the store on a timer. The static fill functions build a row
 * without touching the store; the create functions call them, add the link to a recording or
 * owner, and insert the result. A timer tick reaches the store through a small block shared with
 * the manager, whose pointer is cleared under a mutex when the manager ends. The store is held by
 * reference, so it has to outlive the manager.
 */
#include "upload/CoreDataManager.h"

#include "Tessakit/JsonDictionary.h"
#include "foundation/DispatchTimer.h"
#include "foundation/OVFileManager.h"
#include "platform/store/RecordingOwnerFile.h"

#include <QUrl>
#include <QUuid>

#include <mutex>

namespace ov {

using platform::ObjectID;
using platform::S3Video;
using platform::StoreEntity;

namespace {

// Answer values are read with the project's key-path reader: a key that is missing, or whose
// value is of another type (or does not fit the attribute), counts as absent.
std::optional<std::string> textAt(const nlohmann::json& answer, const char* key) {
    return Tessakit::valueAtKeyPath<std::string>(answer, key);
}

// A text that parses as a link, or none (an empty text or one with characters a link cannot
// hold gives none).
std::optional<std::string> urlAt(const nlohmann::json& answer, const char* key) {
    auto text = textAt(answer, key);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    // Strict parsing rejects a malformed text instead of repairing it, but a relative one such as
    // "abc" still counts as valid, so a scheme is not guaranteed. The answer's own text is
    // returned, not the parsed link's spelling.
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

// Leaves the row's default in place when the answer has no usable number, so a missing key cannot
// be told apart from a value equal to that default.
template <class Int> void setIfPresent(Int& target, const nlohmann::json& answer, const char* key) {
    if (const auto v = Tessakit::valueAtKeyPath<Int>(answer, key)) {
        target = *v;
    }
}

} // namespace

// Shared with the timer's ticks, so a tick that runs while the manager goes away never
// touches a freed store.
struct CoreDataManager::TimerTarget {
    std::mutex mutex;
    platform::CoreDataDefault* store = nullptr;
};

CoreDataManager::CoreDataManager(platform::CoreDataDefault& store, double interval)
    : store_(store), timerTarget_(std::make_shared<TimerTarget>()) {
    timerTarget_->store = &store_;
    timer_ = DispatchTimer::create(interval, interval);
    timer_->setEventHandler([target = timerTarget_] {
        // Held for the whole flush: the destructor takes the same mutex, so it waits for a running
        // flush to end before the store may be freed.
        std::lock_guard lock(target->mutex);
        if (target->store != nullptr) {
            target->store->saveChangesToDB();
        }
    });
    timer_->resume();
}

CoreDataManager::~CoreDataManager() {
    // Cancel comes first to stop further ticks; one that has already started either finishes
    // before the lock below is granted or finds the pointer null and does nothing.
    timer_->cancel();
    std::lock_guard lock(timerTarget_->mutex);
    timerTarget_->store = nullptr;
}

CoreDataManager& CoreDataManager::shared() {
    // Function-local statics are initialised once even when several threads arrive together. The
    // store has to be made before the manager that refers to it.
    static auto* store = new platform::CoreDataDefault(OVFileManager::baseDirectory(DirectoryKind::library) /
                                                       OVFileManager::productFolderName);
    static auto* manager = new CoreDataManager(*store);
    return *manager;
}

const char* CoreDataManager::webcamPositionText(WebcamPosition position) {
    switch (position) {
    case WebcamPosition::topLeft:
        return "top-left";
    case WebcamPosition::topRight:
        return "top-right";
    case WebcamPosition::bottomRight:
        return "bottom-right";
    case WebcamPosition::bottomLeft:
        return "bottom-left";
    }
    return "bottom-left";
}

platform::RecordConfiguration CoreDataManager::fillRecordConfiguration(const RecordingPreferences& recording,
                                                                       const AdvancedPreferences& advanced,
                                                                       std::optional<std::string> audioSource) {
    // True only with the screen off and the camera on. With both on, the row counts as a screen
    // recording and isWebcamRecord is false; with both off, neither flag is set. Webcam-only rows
    // take the preferred aspect ratio and a fixed "720", the others 16:9 and the preferred
    // resolution.
    const bool webcamOnly = !recording.isScreenRecordingEnabled && recording.isCamEnabled;
    platform::RecordConfiguration row;
    row.aspectRatio = webcamOnly ? widthPerHeight(advanced.aspectRatio) : widthPerHeight(AspectRatio::_16x9);
    row.audioSource = std::move(audioSource);
    row.isAudioAvailable = recording.micEnabled;
    row.isScreenRecord = recording.isScreenRecordingEnabled;
    row.isStartedRecording = true;
    row.isWebcamRecord = webcamOnly;
    row.webcamPosition = webcamPositionText(advanced.webcamPosition);
    row.resolution = webcamOnly ? std::string("720") : std::to_string(static_cast<int>(rawValue(advanced.resolution)));
    row.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    return row;
}

S3Video CoreDataManager::fillS3Video(const nlohmann::json& answer) {
    S3Video row;
    setIfPresent(row.assetID, answer, "asset_id");
    setIfPresent(row.authoringID, answer, "authoring_id");
    setIfPresent(row.authoringAssetID, answer, "authoring_asset_id");
    row.bucketID = textAt(answer, "upload_bucket");
    row.uploadWebcamID = textAt(answer, "upload_webcam_key");
    row.uploadScreenID = textAt(answer, "upload_screen_key");
    setIfPresent(row.allowedTime, answer, "allowed_time");
    row.resolution = textAt(answer, "resolution");
    row.deliveryToken = textAt(answer, "delivery_token");
    row.publicThumbnail = urlAt(answer, "public_thumbnail");
    row.publicPlayThumbnail = urlAt(answer, "public_play_thumbnail");
    setIfPresent(row.screenID, answer, "screen_id");
    row.url = urlAt(answer, "url");
    row.embedLink = urlAt(answer, "embed_link");
    row.embeddedPreviewLink = urlAt(answer, "embedded_preview_link");
    if (const auto guest = Tessakit::valueAtKeyPath<bool>(answer, "is_guest_user")) {
        row.isGuestUser = *guest;
    }
    setIfPresent(row.webcamID, answer, "webcam_id");
    row.shareURL = urlAt(answer, "new_share_url");
    return row;
}

// An import's answer uses other keys for the same fields: "authoring_asset_id" fills assetID here,
// while fillS3Video puts it in authoringAssetID. "upload_key" becomes the delivery token, which
// ImportVideoUploader uses as the object key.
S3Video CoreDataManager::fillImportedS3Video(const nlohmann::json& answer) {
    S3Video row;
    setIfPresent(row.assetID, answer, "authoring_asset_id");
    setIfPresent(row.webcamID, answer, "upload_video_id");
    setIfPresent(row.authoringID, answer, "operationid");
    row.deliveryToken = textAt(answer, "upload_key");
    row.bucketID = textAt(answer, "upload_bucket");
    return row;
}

std::optional<platform::RecordConfiguration> CoreDataManager::createRecordConfiguration(
    const RecordingPreferences& recording, const AdvancedPreferences& advanced, std::optional<std::string> audioSource,
    const platform::RecordingOwner& owner) {
    auto row = fillRecordConfiguration(recording, advanced, std::move(audioSource));
    row.ownerUserID = owner.userID;
    row.ownerEmail = owner.email;
    return insertRecordConfiguration(std::move(row));
}

std::optional<platform::RecordConfiguration> CoreDataManager::createRecordConfiguration(
    const std::filesystem::path& folder) {
    auto row = fillRecordConfiguration(RecordingPreferences{}, AdvancedPreferences{}, std::nullopt);
    // The default preferences must not decide what kind of recording this is, so both flags are
    // set outright. isStartedRecording is already true from the fill, so the row reads as started
    // and stopped.
    row.isScreenRecord = true;
    row.isWebcamRecord = false;
    row.isStopped = true;
    row.fileDirectory = folder.string();
    if (const auto owner = platform::readRecordingOwner(folder)) {
        row.ownerUserID = owner->userID;
        row.ownerEmail = owner->email;
    }
    return insertRecordConfiguration(std::move(row));
}

std::optional<platform::RecordConfiguration> CoreDataManager::insertRecordConfiguration(
    platform::RecordConfiguration row) {
    return store_.insert(std::move(row));
}

std::optional<platform::VideoChunk> CoreDataManager::createVideoChunk(const std::string& fileURL,
                                                                      std::int16_t fileOffset,
                                                                      ObjectID recordConfiguration) {
    platform::VideoChunk chunk;
    chunk.fileURL = fileURL;
    chunk.fileOffset = fileOffset;
    chunk.recordConfiguration = recordConfiguration;
    return store_.insert(std::move(chunk));
}

std::optional<S3Video> CoreDataManager::createS3Video(const nlohmann::json& answer, ObjectID recordConfiguration) {
    auto row = fillS3Video(answer);
    // This link lets deleteS3VideosWithoutRecording keep the record while its recording is stored;
    // createImportedS3Video sets none.
    row.recordConfiguration = recordConfiguration;
    return store_.insert(std::move(row));
}

std::optional<S3Video> CoreDataManager::createImportedS3Video(const nlohmann::json& answer) {
    return store_.insert(fillImportedS3Video(answer));
}

bool CoreDataManager::deleteObjects(const std::vector<StoreObjectRef>& objects, bool save) {
    bool ok = true;
    for (const auto& object : objects) {
        // The remove stands left of && so that it runs for each object even after a failure; the
        // other way round, the first false would skip the remaining deletes.
        ok = store_.remove(object.entity, object.objectID) && ok;
    }
    if (save) {
        store_.saveChangesToDB();
    }
    return ok;
}

bool CoreDataManager::deleteAll(StoreEntity entity, bool save) {
    const bool ok = store_.removeAll(entity);
    if (save) {
        store_.saveChangesToDB();
    }
    return ok;
}

bool CoreDataManager::deleteAllS3Videos() { return deleteAll(StoreEntity::s3Video, true); }

bool CoreDataManager::deleteS3VideosWithoutRecording() {
    bool ok = true;
    for (const auto& video : store_.s3Videos()) {
        // Kept only when the link is set and the store still finds that recording. Of three
        // videos, one linked to a stored recording, one to a deleted recording and one to none,
        // the last two are removed.
        if (video.recordConfiguration && store_.recordConfiguration(*video.recordConfiguration)) continue;
        ok = store_.remove(StoreEntity::s3Video, video.objectID) && ok;
    }
    store_.saveChangesToDB();
    return ok;
}

} // namespace ov
