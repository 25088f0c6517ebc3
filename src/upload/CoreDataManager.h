#pragma once

#include "foundation/SessionQuality.h"
#include "platform/store/CoreDataDefault.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class DispatchTimer;

// What a new recording row is filled from: the recording preferences' switches and the
// advanced preferences' look (field names as in the preference records).
struct RecordConfigurationInput {
    enum class Corner { topLeft, topRight, bottomRight, bottomLeft };

    bool isScreenRecordingEnabled = true;
    bool isCamEnabled = true;
    bool micEnabled = true;
    SessionQuality resolution = SessionQuality::hd1080;
    Corner webcamPosition = Corner::bottomLeft;
    AspectRatio aspectRatio = AspectRatio::_16x9;
};

// A row to delete with deleteObjects.
struct StoreObjectRef {
    platform::StoreEntity entity;
    platform::ObjectID objectID;
};

// Makes the rows of the recording store from what the rest of the system has at hand (the
// preferences, a finished chunk file, the back end's answers), deletes them, and flushes the
// store's journal every 120 seconds. Every call may be made from any thread; rows are written
// to the file before the call returns.
class CoreDataManager final {
public:
    static constexpr double saveInterval = 120.0;

    // `interval` is the flush period in seconds (tests use a short one).
    explicit CoreDataManager(platform::CoreDataDefault& store, double interval = saveInterval);
    ~CoreDataManager();
    CoreDataManager(const CoreDataManager&) = delete;
    CoreDataManager& operator=(const CoreDataManager&) = delete;

    // The one manager, on the shared store; made on first use, its timer starts then.
    static CoreDataManager& shared();

    platform::CoreDataDefault& coreDataDefault() { return store_; }

    // None when the row could not be written (the failure is logged by the store).
    std::optional<platform::RecordConfiguration> createRecordConfiguration(const RecordConfigurationInput& preferences,
                                                                           std::optional<std::string> audioSource);
    std::optional<platform::VideoChunk> createVideoChunk(const std::string& fileURL, std::int16_t fileOffset,
                                                         platform::ObjectID recordConfiguration);
    // The video record of a registered recording, with a new status row.
    std::optional<platform::S3Video> createS3Video(const nlohmann::json& answer,
                                                   platform::ObjectID recordConfiguration);
    // The video record of an import (no recording), with a new status row.
    std::optional<platform::S3Video> createImportedS3Video(const nlohmann::json& answer);

    // The fill rules, without the store.
    static platform::RecordConfiguration fillRecordConfiguration(const RecordConfigurationInput& preferences,
                                                                 std::optional<std::string> audioSource);
    static platform::S3Video fillS3Video(const nlohmann::json& answer);
    static platform::S3Video fillImportedS3Video(const nlohmann::json& answer);
    static const char* webcamPositionText(RecordConfigurationInput::Corner corner);

    // Deletes the rows (with what cascades from them); with `save`, flushes afterwards.
    bool deleteObjects(const std::vector<StoreObjectRef>& objects, bool save);
    bool deleteAll(platform::StoreEntity entity, bool save);
    // Every video record (and its status), then a flush: for sign-out.
    bool deleteAllS3Videos();

private:
    struct TimerTarget;

    platform::CoreDataDefault& store_;
    std::shared_ptr<TimerTarget> timerTarget_;
    std::shared_ptr<DispatchTimer> timer_;
};

} // namespace ov
