#pragma once

#include "foundation/PreferenceRecords.h"
#include "platform/store/CoreDataDefault.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class DispatchTimer;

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

    // The one manager, on the store in the application-data folder ("<library>/Orbel Video");
    // made on first use, its timer starts then. Neither is ever destroyed.
    static CoreDataManager& shared();

    platform::CoreDataDefault& coreDataDefault() { return store_; }

    // None when the row could not be written (the failure is logged by the store).
    // `audioSource` is the selected microphone's name, or none; `owner` the account the
    // recording is made under.
    std::optional<platform::RecordConfiguration> createRecordConfiguration(const RecordingPreferences& recording,
                                                                           const AdvancedPreferences& advanced,
                                                                           std::optional<std::string> audioSource,
                                                                           const platform::RecordingOwner& owner = {});
    // The row of a recording folder found at start-up without one (a store that had to be
    // replaced): a stopped screen recording of the default preferences in `folder`, its size and
    // sound to be read from its chunks, owned by the account the folder notes
    // (`platform::readRecordingOwner`); a folder without that note (an earlier version made it)
    // gives an unknown owner, which waits as a row of an earlier layout does. Made the way arming
    // makes a recording's row.
    std::optional<platform::RecordConfiguration> createRecordConfiguration(const std::filesystem::path& folder);
    std::optional<platform::VideoChunk> createVideoChunk(const std::string& fileURL, std::int16_t fileOffset,
                                                         platform::ObjectID recordConfiguration);
    // The video record of a registered recording, with a new status row.
    std::optional<platform::S3Video> createS3Video(const nlohmann::json& answer,
                                                   platform::ObjectID recordConfiguration);
    // The video record of an import (no recording), with a new status row.
    std::optional<platform::S3Video> createImportedS3Video(const nlohmann::json& answer);

    // The fill rules, without the store.
    static platform::RecordConfiguration fillRecordConfiguration(const RecordingPreferences& recording,
                                                                 const AdvancedPreferences& advanced,
                                                                 std::optional<std::string> audioSource);
    static platform::S3Video fillS3Video(const nlohmann::json& answer);
    static platform::S3Video fillImportedS3Video(const nlohmann::json& answer);
    static const char* webcamPositionText(WebcamPosition position);

    // Deletes the rows (with what cascades from them); with `save`, flushes afterwards.
    bool deleteObjects(const std::vector<StoreObjectRef>& objects, bool save);
    bool deleteAll(platform::StoreEntity entity, bool save);
    // Every video record (and its status), then a flush.
    bool deleteAllS3Videos();
    // Sign-out: the video records (and their statuses) of imports and of recordings no longer
    // stored, then a flush. A stored recording keeps its record: the next start resumes its
    // upload into the same video, whose link may have been handed out, and never sends its
    // chunks to a second one. False when a delete failed.
    bool deleteS3VideosWithoutRecording();

private:
    struct TimerTarget;

    // Every new recording row goes through here, armed or found again.
    std::optional<platform::RecordConfiguration> insertRecordConfiguration(platform::RecordConfiguration row);

    platform::CoreDataDefault& store_;
    std::shared_ptr<TimerTarget> timerTarget_;
    std::shared_ptr<DispatchTimer> timer_;
};

} // namespace ov
