#pragma once

#include "foundation/OVError.h"
#include "platform/store/StoreEntities.h"

#include <any>
#include <filesystem>
#include <memory>
#include <optional>

namespace ov {

// How the upload manager reports to the recording manager, on the threads of its completions.
class VideoUploadManagerDelegate {
public:
    virtual ~VideoUploadManagerDelegate() = default;

    // The uploaded share of the recording, 0 to 1.
    virtual void uploadProgressDidChange(double progress) = 0;
    // Every chunk is up; the configuration of the recording whose upload finished.
    virtual void uploadDidFinish(const std::optional<platform::RecordConfiguration>& configuration) = 0;
    // The back end's processing-status record, passed on unchanged.
    virtual void processingStatusDidChange(const std::any& status) = 0;
    virtual void uploadDidFail(const OVError& error) = 0;
    // A recording of another account (or of an unknown owner) waits for its owner to sign in:
    // nothing of it goes to the back end, but its chunks are joined into the local copy when no
    // copy exists yet; its folder stays for the upload. On the main thread.
    virtual void recordingWaitsForOwner(const platform::RecordConfiguration& configuration) { (void)configuration; }
};

// What the recording manager needs of the upload manager (the upload layer implements it).
class VideoUploadManaging {
public:
    virtual ~VideoUploadManaging() = default;

    // The configuration of the current upload, or none.
    virtual std::optional<platform::RecordConfiguration> recordConfiguration() const = 0;

    // Stores the configuration and the delegate, registers the video with the back end
    // (re-sent when the network returns) and creates the chunk uploader; returns at once.
    virtual void prepareUpload(const platform::RecordConfiguration& configuration,
                               std::weak_ptr<VideoUploadManagerDelegate> delegate) = 0;

    // Cancels the back-end requests, the status polling and the chunk uploader and asks the
    // back end to delete the video. With `removeRecordingFolder` it also removes the current
    // recording's folder; the recording manager passes false after a stop, when the local join
    // may still be reading the chunks. Safe to call when no upload runs.
    virtual void cancelUpload(bool removeRecordingFolder) = 0;

    // The upload has failed for good; read and cleared at a stop.
    virtual bool isError() const = 0;
    virtual void setIsError(bool value) = 0;
    // Set when the user gives the upload up.
    virtual void setIsCancelled(bool value) = 0;

    // Hands a finished chunk file of the current recording to its chunk uploader; false when
    // there is no uploader. Called in chunk order, one at a time.
    virtual bool addVideoChunk(const std::filesystem::path& url, bool isLast) = 0;

    // Hands a finished chunk file to the uploader of the recording with the configuration
    // `recording`, also when a newer recording has been armed since (its last chunk is written
    // after the stop); false when that recording has no upload any more. By default only the
    // current recording's chunks are taken.
    virtual bool addVideoChunkOf(platform::ObjectID recording, const std::filesystem::path& url, bool isLast) {
        auto current = recordConfiguration();
        if (!current || current->objectID != recording) {
            return false;
        }
        return addVideoChunk(url, isLast);
    }

    // No more chunks come for the recording with the configuration `recording` (its writer
    // failed, or its last chunk was empty or could not be written after the stop): its upload
    // ends with the chunks it has, or fails when it has none. False when that recording has no
    // upload any more.
    virtual bool finishChunksOf(platform::ObjectID recording) {
        (void)recording;
        return false;
    }
};

} // namespace ov
