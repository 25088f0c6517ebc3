#pragma once

#include "platform/media/AssetWriterSettings.h"
#include "platform/media/MediaError.h"
#include "platform/media/SampleBuffer.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ov::platform {

class AssetWriter;
class MediaEncoder;

// One track of an AssetWriter: takes sample buffers of one medium and encodes them (H.264 for
// video, AAC for audio). Appends are queued to the writer's encoding thread and never wait:
// when the backlog is full the input is not ready and the caller drops the buffer.
class AssetWriterInput final {
public:
    static std::shared_ptr<AssetWriterInput> makeVideo(const VideoSettings& settings);
    static std::shared_ptr<AssetWriterInput> makeAudio(const AudioSettings& settings);
    ~AssetWriterInput();
    AssetWriterInput(const AssetWriterInput&) = delete;
    AssetWriterInput& operator=(const AssetWriterInput&) = delete;

    MediaType mediaType() const { return type_; }
    void setExpectsMediaDataInRealTime(bool realTime) { expectsRealTime_ = realTime; }
    bool expectsMediaDataInRealTime() const { return expectsRealTime_; }

    // True while the writer is writing, the input is not finished and its backlog has room.
    bool isReadyForMoreMediaData() const;
    // Queues the buffer for encoding; false when the input cannot take it (not ready, not
    // writing, or of the wrong medium).
    bool append(const SampleBufferRef& buffer);
    // No more buffers will come for this input.
    void markAsFinished();

    // Most buffers one input holds before it reports not ready: about half a second of video.
    static constexpr int videoBacklogLimit = 15;
    static constexpr int audioBacklogLimit = 64;

private:
    friend class AssetWriter;
    AssetWriterInput(MediaType type, std::unique_ptr<MediaEncoder> encoder);

    MediaType type_;
    std::unique_ptr<MediaEncoder> encoder_;
    bool expectsRealTime_ = false;
    std::atomic<int> backlog_{0};
    std::atomic<bool> finished_{false};
    std::weak_ptr<AssetWriter> writer_;
};

using AssetWriterInputRef = std::shared_ptr<AssetWriterInput>;

// Writes one MP4 file from its inputs. The tracks are laid out in the order the inputs were
// added. Encoding and muxing run on the writer's own thread, started by startWriting.
class AssetWriter final : public std::enable_shared_from_this<AssetWriter> {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // A writer for an MP4 file at `path` (the file is created by startWriting). Fails when the
    // folder does not exist.
    static std::shared_ptr<AssetWriter> make(const std::filesystem::path& path, MediaError* error = nullptr);
    ~AssetWriter();
    AssetWriter(const AssetWriter&) = delete;
    AssetWriter& operator=(const AssetWriter&) = delete;

    const std::filesystem::path& outputURL() const { return path_; }
    Status status() const;
    std::optional<MediaError> error() const;

    bool canApply(const VideoSettings& settings) const;
    bool canApply(const AudioSettings& settings) const;
    bool canAdd(const AssetWriterInputRef& input) const;
    void add(const AssetWriterInputRef& input);

    // Creates the file and writes its header; false (status failed) when that fails.
    bool startWriting();
    // Buffers are placed on the file's time line relative to this time; earlier ones are cut.
    void startSession(MediaTime sourceTime);
    // Drains the inputs, flushes the encoders and closes the file; `completion` runs on the
    // writer's thread once the status is completed or failed.
    void finishWriting(std::function<void()> completion);
    // Stops at once, closes and deletes the file. Nothing is reported: a finish under way is
    // abandoned and its completion released without being called.
    void cancelWriting();

    // Bytes the muxer has handed to the file so far.
    std::uint64_t bytesWritten() const { return bytesWritten_.load(); }
    // Length of the file's time line: the end of its last video frame (or of its audio when it
    // has no video), known once the writer has completed.
    MediaTime duration() const;
    // Buffers queued on the encoding thread and not yet encoded.
    int pendingBufferCount() const;

private:
    friend class AssetWriterInput;
    struct Job {
        AssetWriterInput* input = nullptr;
        SampleBufferRef buffer; // null: the input's end
    };
    explicit AssetWriter(std::filesystem::path path);
    bool enqueue(AssetWriterInput* input, SampleBufferRef buffer);
    void run();
    void fail(MediaError error);
    void closeFile(bool keep);

    std::filesystem::path path_;
    struct Muxer;
    std::unique_ptr<Muxer> muxer_;
    std::vector<AssetWriterInputRef> inputs_;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    bool finishing_ = false;
    bool stopping_ = false;
    std::function<void()> completion_;
    std::thread worker_;
    std::atomic<std::uint64_t> bytesWritten_{0};
};

using AssetWriterRef = std::shared_ptr<AssetWriter>;

} // namespace ov::platform
