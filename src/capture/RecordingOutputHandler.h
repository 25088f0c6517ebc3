#pragma once

#include "capture/VideoFileOutputDelegate.h"
#include "platform/store/StoreEntities.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ov {

class RecordingManager;

// The capture output's delegate for one recording, and what the recording manager knows of
// that recording's files until its folder is gone: its configuration, its folder, the chunks
// it finished, and how far its upload and its join have come. Every report acts on this
// recording, whichever recording the upload manager holds by then.
class RecordingOutputHandler final : public VideoFileOutputDelegate,
                                     public std::enable_shared_from_this<RecordingOutputHandler> {
public:
    RecordingOutputHandler(std::weak_ptr<RecordingManager> manager, std::uint64_t id,
                           std::optional<platform::RecordConfiguration> configuration, std::filesystem::path folder);

    void updateVideoDimensions(double width, double height) override;
    void recordingDidFail(const platform::MediaError& error) override;
    void recordingDidFinish(const std::filesystem::path& url) override;
    void chunkDidFinish(const std::filesystem::path& url, bool isLast) override;
    void recordingHasNoSound(const std::string& reason) override;
    void recordingLeftOutVideoFrames(std::uint64_t count) override;

    // The recording's number in this run; its "Recording Error" carries it under
    // `recordingUserInfoKey`, so a late error acts on the recording it belongs to.
    std::uint64_t id() const { return id_; }
    static constexpr const char* recordingUserInfoKey = "recording";

    // The recording has been stopped (by the user, or because it failed). From then on a
    // failure means its last chunk will not come: its upload and its join go on with the chunks
    // it has, whichever of the stop and the failure comes second.
    void markStopped();

    platform::ObjectID configurationID() const { return configuration_ ? configuration_->objectID : 0; }
    const std::optional<platform::RecordConfiguration>& configuration() const { return configuration_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Guarded by `mutex`: the upload reports, the join and the main thread all touch these.
    std::mutex mutex;
    std::vector<std::filesystem::path> chunks;
    bool stopped = false;
    std::optional<platform::MediaError> failure; // the first one reported
    std::uint64_t leftOutVideoFrames = 0;        // the machine could not keep up
    bool lastChunkHanded = false;                // the recording's chunks are complete: upload and join were told
    bool joinFinished = false;
    bool joinVerified = false;
    std::optional<std::filesystem::path> joinedCopy;
    std::vector<std::function<void(std::optional<std::filesystem::path>)>> joinWaiters; // told when it ends
    bool uploadFinished = false;
    bool uploadGivenUp = false;
    bool folderRemoved = false;
    // The chunk being written when the recording failed could not be recovered from its journal.
    bool chunkInProgressLost = false;

private:
    void handToUploader(const std::filesystem::path& url, bool isLast);
    // No chunk follows the ones finished: the upload ends with them, and they are joined. After
    // a failure the chunk that was being written is first recovered from its journal, as after
    // a crash, and ends the recording.
    void endWithChunks(std::vector<std::filesystem::path> finished);
    // The chunk after the `finished` ones, recovered from the journal the failed writer left;
    // none without a journal, or when it cannot be recovered (then `chunkInProgressLost`).
    std::optional<std::filesystem::path> recoverChunkInProgress(std::size_t finished);
    // Joins the chunks the recording finished, in order, into the local copy.
    void startJoin(const std::vector<std::filesystem::path>& finished);

    std::weak_ptr<RecordingManager> manager_;
    std::uint64_t id_;
    std::optional<platform::RecordConfiguration> configuration_;
    std::filesystem::path folder_;
};

} // namespace ov
