#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/store/SqliteDatabase.h"
#include "platform/store/StoreEntities.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ov::platform {

// The recording store: the file "OrbelVideo.sqlite" in the application-data folder (SQLite,
// WAL journal, foreign keys on). Every call runs its SQL on the store's own serial queue
// ("Coredata managed object context queue") and may be made from any thread; the synchronous
// calls wait for it, `async` queues work on it. Every write is committed before the call
// returns, so a crash afterwards loses nothing that was reported written.
//
// A file another connection holds is waited for (`busyTimeout` a try, `busyPatience` in all).
// A file whose content is unusable (not a database, damaged, of a newer layout) is moved aside
// as "OrbelVideo.sqlite.unreadable-<time>" and a fresh store is made; the recordings it knew
// are found again from their folders by the upload's start-up. A file that cannot be used for
// any other reason (still held after the wait, a full disk, no journal possible) is left as it
// is and this run keeps its rows in memory. `openFailure()` tells what happened, once, and the
// line is logged.
class CoreDataDefault final {
public:
    static constexpr const char* queueLabel = "Coredata managed object context queue";
    static constexpr const char* fileName = "OrbelVideo.sqlite";
    static constexpr std::chrono::milliseconds busyTimeout{5000};
    static constexpr std::chrono::seconds busyPatience{60};

    // `folder` is the application-data folder (created when missing).
    explicit CoreDataDefault(std::filesystem::path folder);
    ~CoreDataDefault();
    CoreDataDefault(const CoreDataDefault&) = delete;
    CoreDataDefault& operator=(const CoreDataDefault&) = delete;

    const std::filesystem::path& storeFile() const { return file_; }
    // True when the file could not be used at all and rows are kept in memory only.
    bool isInMemory() const;
    // Why the previous file was set aside (and where it went), or none.
    std::optional<std::string> openFailure() const;
    // The file's content was unusable: it was set aside and this store was made fresh in its
    // place, without the rows it held.
    bool wasReplaced() const;

    // Runs `task` on the store's queue; calls of this store from inside it run inline.
    void async(std::function<void(CoreDataDefault&)> task);

    // Moves what the journal holds into the store file. Rows are already durable before;
    // with nothing pending this writes nothing.
    bool saveChangesToDB();

    // --- RecordConfiguration
    std::optional<RecordConfiguration> insert(RecordConfiguration row);
    bool update(const RecordConfiguration& row);
    std::optional<RecordConfiguration> recordConfiguration(ObjectID objectID);
    std::vector<RecordConfiguration> recordConfigurations();

    // --- VideoChunk (the recording must exist)
    std::optional<VideoChunk> insert(VideoChunk row);
    bool setChunkUploaded(ObjectID chunk, bool uploaded);
    bool setChunkFailureCount(ObjectID chunk, std::int16_t failureCount);
    std::optional<VideoChunk> videoChunk(ObjectID objectID);
    // The recording's chunks by number.
    std::vector<VideoChunk> videoChunks(ObjectID recordConfiguration);

    // --- S3Video with its VideoStatus: inserting a video also makes its status row (both or
    // neither). A video given a recording that already has one takes its place: the older
    // video loses its link to the recording, as a to-one relationship does.
    std::optional<S3Video> insert(S3Video row, VideoStatus* statusOut = nullptr);
    bool update(const S3Video& row);
    std::optional<S3Video> s3Video(ObjectID objectID);
    std::optional<S3Video> s3VideoOf(ObjectID recordConfiguration);
    std::vector<S3Video> s3Videos();
    std::optional<VideoStatus> uploadStatusOf(ObjectID s3Video);
    bool setStatusFlag(ObjectID videoStatus, VideoStatusFlag flag, bool value);

    // --- Queries and deletes
    std::vector<UnfinishedUpload> unfinishedUploads();
    // Deleting a recording deletes its chunks, its video and that video's status; deleting a
    // video deletes its status. False only when the delete failed (an absent row is no error).
    bool remove(StoreEntity entity, ObjectID objectID);
    bool removeAll(StoreEntity entity);
    std::int64_t count(StoreEntity entity);

private:
    void open();
    Expected<NoValue, Failure> tryOpen(const std::filesystem::path& path);
    Expected<NoValue, Failure> tryOpenWaiting(const std::filesystem::path& path);
    void reportWriteFailure(const char* what);
    bool setColumn(const char* table, const char* column, std::int64_t value, ObjectID objectID, const char* what);
    template <class T> T onQueue(const std::function<T()>& task);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    SqliteDatabase db_;
    bool inMemory_ = false;
    bool replaced_ = false;
    std::optional<std::string> openFailure_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace ov::platform
