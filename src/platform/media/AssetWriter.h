#pragma once

#include "platform/Expected.h"
#include "platform/media/AssetWriterSettings.h"
#include "platform/media/MediaError.h"
#include "platform/media/SampleBuffer.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ov::platform {

class AssetWriter;
class EncodingPipeline;
class VideoEncoder;
class AudioEncoder;

// One medium of a recording: its encoder (H.264 for video, AAC for audio), made once and kept
// for the whole recording, also when the recording is cut into several files. Appends are
// queued to the recording's encoding thread and never wait. Sound is always taken while the
// recording is written; pictures only while the encoder's backlog has room and few captured
// pictures wait to be converted.
class AssetWriterInput final {
public:
    // The encoder is opened here; a failure says why (FFmpeg's reason included).
    static Expected<std::shared_ptr<AssetWriterInput>, MediaError> makeVideo(const VideoSettings& settings);
    static Expected<std::shared_ptr<AssetWriterInput>, MediaError> makeAudio(const AudioSettings& settings);
    ~AssetWriterInput();
    AssetWriterInput(const AssetWriterInput&) = delete;
    AssetWriterInput& operator=(const AssetWriterInput&) = delete;

    MediaType mediaType() const { return type_; }
    void setExpectsMediaDataInRealTime(bool realTime) { expectsRealTime_ = realTime; }
    bool expectsMediaDataInRealTime() const { return expectsRealTime_; }

    // True while the recording is written and the input is not finished; for video also only
    // while fewer than videoBacklogLimit() frames wait for the encoder and fewer than
    // conversionBacklogLimit captured pictures wait to be converted.
    bool isReadyForMoreMediaData() const;
    // Queues the buffer for encoding; false when the input cannot take it (not ready, or of the
    // wrong medium).
    bool append(const SampleBufferRef& buffer);
    // No more buffers will come for this input.
    void markAsFinished();
    // Buffers of this input queued and not yet encoded.
    int backlog() const;
    // Captured pictures queued and not yet converted (each holds a whole captured frame).
    int waitingForConversion() const;

    // Most video frames waiting for the encoder (for this input's picture size; see below).
    int videoBacklogLimit() const { return videoBacklogLimit_; }
    // As many 4:2:0 pictures of the encoded size as videoBacklogBytes hold, at least
    // minVideoBacklog and at most maxVideoBacklog: 64 frames (about two seconds) at 1080p, 16 at
    // 4K, 90 (three seconds) at 720p and below. Deep enough that the encoder's start and a
    // second or two of sharing its cores with other work leave out nothing; bounded, so that an
    // encoder that cannot keep up for longer leaves frames out instead of growing without end.
    static int videoBacklogLimitFor(int width, int height);
    static constexpr long long videoBacklogBytes = 192LL * 1024 * 1024;
    static constexpr int minVideoBacklog = 10;
    static constexpr int maxVideoBacklog = 90;
    // Most captured pictures waiting to be converted: as many as a capture may have on their way
    // (see CaptureDataOutput::maxVideoFramesHeld, whose budget of bytes bounds them first). A
    // captured 1080p frame takes 8 MiB that its source keeps once it has needed it.
    static constexpr int conversionBacklogLimit = 32;

private:
    friend class AssetWriter;
    friend class EncodingPipeline;
    explicit AssetWriterInput(MediaType type);

    MediaType type_;
    // Owned here until the input is first added to a writer; then by the recording's pipeline.
    std::unique_ptr<VideoEncoder> video_;
    std::unique_ptr<AudioEncoder> audio_;
    const void* codec_ = nullptr; // the encoder's AVCodecContext: the stream parameters
    std::shared_ptr<EncodingPipeline> pipeline_;
    bool expectsRealTime_ = false;
    int videoBacklogLimit_ = minVideoBacklog;
    std::atomic<bool> finished_{false};
};

using AssetWriterInputRef = std::shared_ptr<AssetWriterInput>;

// One MP4 file, with a track for each input added (in the order added). The inputs added to a
// writer are encoded on one thread, the recording's; a later writer given the same inputs goes
// on with their time line in a new file:
//
//   first file:  make, add the inputs, startWriting, startSession(t0), append ...
//   next file:   make, add the same inputs, startWriting, startSession(t1): the first video
//                frame at or after t1 is encoded as a key frame and begins this file, sound from
//                t1 on goes here, and the file before ends there; finishWriting on it closes it
//                once everything before t1 has been written.
//   the end:     finishWriting on the last file drains, flushes both encoders, ends the sound
//                with the last frame and closes every file still open.
//
// Every file starts with an IDR frame, has every track of its writer, and carries the sound
// that belongs to its part of the time line, so the files play alone and join without gaps.
class AssetWriter final : public std::enable_shared_from_this<AssetWriter> {
public:
    enum class Status { unknown, writing, completed, failed, cancelled };

    // A writer for an MP4 file at `path` (the file is created by startWriting). Fails when the
    // folder does not exist.
    static Expected<std::shared_ptr<AssetWriter>, MediaError> make(const std::filesystem::path& path);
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

    // Creates the file, writes its header and creates its crash journal beside it; false (status
    // failed) when the file cannot be made. Any thread may make a file ready this way ahead of
    // its session while earlier files of the same recording are written.
    bool startWriting();
    // Starts the recording's encoding threads ahead of its first frame (startSession starts them
    // otherwise), so that the first frames find them running.
    void startEncoding();
    // The first file: the recording's time line starts at `sourceTime`, earlier buffers are cut.
    // A later file: begins at `sourceTime` (see above).
    void startSession(MediaTime sourceTime);
    // Closes the file when everything of its part has been written (the last file: at once,
    // after draining and flushing); `completion` then runs on the encoding thread. A writer that
    // never started completes at once.
    void finishWriting(std::function<void()> completion);
    // Stops the recording's encoding at once, closes and deletes this file; files before it that
    // were still closing are closed with what they hold. A finish under way is abandoned and its
    // completion released without being called.
    void cancelWriting();

    // Bytes the muxer has handed to the file so far.
    std::uint64_t bytesWritten() const { return bytesWritten_.load(); }
    // Length of the file's time line: the end of its last video frame (or of its sound when it
    // has no video), known once the file is closed.
    MediaTime duration() const;
    // Buffers queued on the encoding thread and not yet encoded.
    int pendingBufferCount() const;

private:
    friend class EncodingPipeline;
    explicit AssetWriter(std::filesystem::path path);
    void fail(MediaError error);
    // Writes the trailer (when writing), closes the file and runs the completion.
    void close();
    // Closes and deletes the file; the completion is released.
    void discard();
    std::shared_ptr<EncodingPipeline> pipeline() const;

    std::filesystem::path path_;
    struct Muxer;
    std::unique_ptr<Muxer> muxer_;
    std::weak_ptr<EncodingPipeline> pipeline_;

    mutable std::mutex mutex_;
    Status status_ = Status::unknown;
    std::optional<MediaError> error_;
    bool attached_ = false; // in its pipeline's list of open files
    bool finishing_ = false;
    std::function<void()> completion_;
    MediaTime duration_ = MediaTime::zero();
    std::atomic<std::uint64_t> bytesWritten_{0};
};

using AssetWriterRef = std::shared_ptr<AssetWriter>;

} // namespace ov::platform
