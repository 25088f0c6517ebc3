#include "upload/CoreDataManager.h"

#include "foundation/DispatchTimer.h"

#include <QUrl>
#include <QUuid>

#include <cmath>
#include <limits>
#include <mutex>

namespace ov {

using platform::ObjectID;
using platform::S3Video;
using platform::StoreEntity;

namespace {

// Answer values: a key that is missing, or whose value is of another type (or does not fit
// the attribute), counts as absent.
template <class Int>
std::optional<Int> integerAt(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto it = answer.find(key);
    if (it == answer.end()) {
        return std::nullopt;
    }
    constexpr auto lo = std::numeric_limits<Int>::min();
    constexpr auto hi = std::numeric_limits<Int>::max();
    if (it->is_number_integer() && !it->is_number_unsigned()) {
        const auto v = it->get<std::int64_t>();
        if (v >= lo && v <= hi) {
            return static_cast<Int>(v);
        }
    } else if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(hi)) {
            return static_cast<Int>(v);
        }
    } else if (it->is_number_float()) {
        const double v = it->get<double>();
        if (std::isfinite(v) && std::trunc(v) == v && v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) {
            return static_cast<Int>(v);
        }
    }
    return std::nullopt;
}

std::optional<bool> boolAt(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto it = answer.find(key);
    if (it == answer.end()) {
        return std::nullopt;
    }
    if (it->is_boolean()) {
        return it->get<bool>();
    }
    if (const auto n = integerAt<std::int64_t>(answer, key); n && (*n == 0 || *n == 1)) {
        return *n == 1;
    }
    return std::nullopt;
}

std::optional<std::string> textAt(const nlohmann::json& answer, const char* key) {
    if (!answer.is_object()) {
        return std::nullopt;
    }
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

// A text that parses as a link, or none (an empty text or one with characters a link cannot
// hold gives none).
std::optional<std::string> urlAt(const nlohmann::json& answer, const char* key) {
    auto text = textAt(answer, key);
    if (!text || text->empty()) {
        return std::nullopt;
    }
    const QUrl url(QString::fromStdString(*text), QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty()) {
        return std::nullopt;
    }
    return text;
}

template <class Int>
void setIfPresent(Int& target, const nlohmann::json& answer, const char* key) {
    if (const auto v = integerAt<Int>(answer, key)) {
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
        std::lock_guard lock(target->mutex);
        if (target->store != nullptr) {
            target->store->saveChangesToDB();
        }
    });
    timer_->resume();
}

CoreDataManager::~CoreDataManager() {
    timer_->cancel();
    std::lock_guard lock(timerTarget_->mutex);
    timerTarget_->store = nullptr;
}

CoreDataManager& CoreDataManager::shared() {
    static auto* manager = new CoreDataManager(platform::CoreDataDefault::shared());
    return *manager;
}

const char* CoreDataManager::webcamPositionText(RecordConfigurationInput::Corner corner) {
    switch (corner) {
    case RecordConfigurationInput::Corner::topLeft: return "top-left";
    case RecordConfigurationInput::Corner::topRight: return "top-right";
    case RecordConfigurationInput::Corner::bottomRight: return "bottom-right";
    case RecordConfigurationInput::Corner::bottomLeft: return "bottom-left";
    }
    return "bottom-left";
}

platform::RecordConfiguration CoreDataManager::fillRecordConfiguration(const RecordConfigurationInput& preferences,
                                                                       std::optional<std::string> audioSource) {
    const bool webcamOnly = !preferences.isScreenRecordingEnabled && preferences.isCamEnabled;
    platform::RecordConfiguration row;
    row.aspectRatio = webcamOnly ? widthPerHeight(preferences.aspectRatio) : widthPerHeight(AspectRatio::_16x9);
    row.audioSource = std::move(audioSource);
    row.isAudioAvailable = preferences.micEnabled;
    row.isScreenRecord = preferences.isScreenRecordingEnabled;
    row.isStartedRecording = true;
    row.isWebcamRecord = webcamOnly;
    row.webcamPosition = webcamPositionText(preferences.webcamPosition);
    row.resolution =
        webcamOnly ? std::string("720") : std::to_string(static_cast<int>(rawValue(preferences.resolution)));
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
    if (const auto guest = boolAt(answer, "is_guest_user")) {
        row.isGuestUser = *guest;
    }
    setIfPresent(row.webcamID, answer, "webcam_id");
    row.shareURL = urlAt(answer, "new_share_url");
    return row;
}

S3Video CoreDataManager::fillImportedS3Video(const nlohmann::json& answer) {
    S3Video row;
    setIfPresent(row.assetID, answer, "authoring_asset_id");
    setIfPresent(row.webcamID, answer, "upload_video_id");
    setIfPresent(row.authoringID, answer, "operationid");
    row.deliveryToken = textAt(answer, "upload_key");
    row.bucketID = textAt(answer, "upload_bucket");
    return row;
}

std::optional<platform::RecordConfiguration>
CoreDataManager::createRecordConfiguration(const RecordConfigurationInput& preferences,
                                           std::optional<std::string> audioSource) {
    return store_.insert(fillRecordConfiguration(preferences, std::move(audioSource)));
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
    row.recordConfiguration = recordConfiguration;
    return store_.insert(std::move(row));
}

std::optional<S3Video> CoreDataManager::createImportedS3Video(const nlohmann::json& answer) {
    return store_.insert(fillImportedS3Video(answer));
}

bool CoreDataManager::deleteObjects(const std::vector<StoreObjectRef>& objects, bool save) {
    bool ok = true;
    for (const auto& object : objects) {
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

} // namespace ov
