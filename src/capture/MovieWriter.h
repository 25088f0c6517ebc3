#pragma once

#include "capture/ChunkPreparer.h"
#include "capture/FrameDropPolicy.h"
#include "capture/MovieWriterDelegate.h"
#include "capture/MovieWriterStatus.h"
#include "capture/QueuedMovieWriter.h"
#include "foundation/SessionQuality.h"
#include "platform/dispatch/RecursiveLock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/AssetWriter.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov {

// Writes one recording as MP4 files (H.264 + AAC) with one video and one audio encoder for the
// whole recording. With chunking on it cuts the recording into files of about 5 MiB —
// captured-01.mp4, captured-02.mp4, ... — at the muxer: once the current file has reached the
// chunk size, the next video frame is encoded as a key frame and begins the next file, which was
// made ready (created, its header and journal written) on a queue of its own while the one before
// was written; until it is ready the current file takes the frames. Sound goes to the file whose
// part of the time line it belongs to, so it runs on without a gap or an overlap and every file
// has both tracks. Each file starts with an IDR frame and plays alone; the old one closes in the
// background. Finished files are reported to the delegate on the callback queue, in order.
class MovieWriter final : public std::enable_shared_from_this<MovieWriter> {
public:
    using Status = MovieWriterStatus;

    static constexpr std::uint64_t defaultChunkSize = 5'242'880;
    static constexpr const char* errorDomain = "com.tamsel.orbelVideo.ErrorDomain";
    // Code of the error for a recording stopped before anything was written.
    static constexpr std::int64_t emptyRecordingErrorCode = 1;

    static std::shared_ptr<MovieWriter> make(std::filesystem::path folderURL,
                                             std::weak_ptr<MovieWriterDelegate> delegate);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // --- Set by the capture output, synchronously on writerQueue().
    std::optional<platform::FormatDescription> videoFormatDescription;
    std::optional<platform::VideoSettings> videoCompressionSettings;
    std::optional<platform::FormatDescription> audioFormatDescription;
    std::optional<platform::AudioSettings> audioCompressionSettings;
    // The recording's picture size as the caller worked it out (its quality or shape applied);
    // when set it replaces the source size in the video settings.
    std::optional<std::pair<int, int>> outputSize;
    // Set directly after creation.
    std::optional<AspectRatio> aspectRatio;
    // Set (on writerQueue) by a stop with chunking on, just before the last rotateChunk.
    bool didFinishChunkedRecording = false;
    std::uint64_t chunkSize = defaultChunkSize;

    platform::SerialQueue& writerQueue() { return writerQueue_; }
    platform::RecursiveLock& lock() const { return lock_; }

    Status status() const;
    bool isRecording() const;
    const std::filesystem::path& folderURL() const { return folderURL_; }
    std::filesystem::path chunkURL(int number) const;
    // "captured-01.mp4" for 1: the name of a recording's chunk file.
    static std::string chunkFileName(int number);

    // On writerQueue: the first writer is due once the formats of all enabled media are known.
    bool needsWriterSetup(bool isVideoEnabled, bool isAudioEnabled) const;
    // Makes the queued writer current (preparing one first when none is queued).
    void switchToQueuedWriter();
    // Applies a status or an error; the caller holds lock().
    void setStatus(const Status& status);
    void setStatus(const platform::MediaError& error);
    // Queues the buffer on writerQueue when recording; otherwise drops it.
    void append(const platform::SampleBufferRef& buffer, platform::MediaType mediaType);
    // On writerQueue: closes the current chunk (the last one when didFinishChunkedRecording) and
    // begins the next at `switchTime` (a video frame's time) with the file made ready for it. No
    // switch happens while that file is not ready: the current chunk goes on (false).
    bool rotateChunk(platform::MediaTime switchTime = platform::MediaTime::invalid());
    // Closes the single file (chunking off).
    void finishWriting();
    // Drops the current file; nothing is reported.
    void cancelWriting();

    // The length of a finished file's time line (for joining chunks without drift).
    std::optional<platform::MediaTime> fileDuration(const std::filesystem::path& url) const;

    struct Statistics {
        std::uint64_t droppedBuffers = 0;     // every buffer not written (before the first frame, after a failure, ...)
        std::uint64_t droppedVideoFrames = 0; // frames left out because the encoder fell behind
        std::chrono::nanoseconds longestRotation{0}; // writer queue busy in one chunk switch
        std::uint64_t chunkSwitches = 0;             // files begun after the first
        int deepestVideoBacklog = 0;                 // most frames seen waiting for the encoder
    };
    Statistics statistics() const;
    // Video frames of the recording left out because the encoder fell behind (sound never is).
    std::uint64_t droppedVideoFrameCount() const;
    // Buffers accepted but not yet encoded (writer queue plus the current file's backlog).
    int pendingBufferCount() const;

    // The error of a writer that cannot be set up.
    static platform::MediaError makeError();
    // The error of a recording stopped before any buffer was written.
    static platform::MediaError makeEmptyRecordingError();

    // Settings the writer would use for the given format; exposed for the capture output and tests.
    std::optional<platform::VideoSettings> effectiveVideoSettings(const platform::FormatDescription& format,
                                                                  platform::VideoSettings settings) const;
    static platform::AudioSettings effectiveAudioSettings(platform::AudioSettings settings);

private:
    MovieWriter(std::filesystem::path folderURL, std::weak_ptr<MovieWriterDelegate> delegate);

    bool canSwitchWriter() const;
    bool chunkingAllowed() const;
    bool prepareQueuedWriter(platform::MediaError& error);
    // Has the file after the current one made ready off the writer queue.
    void prepareNextChunk();
    // Takes the next file at a switch; none when it is not ready (a failed preparation is tried
    // again a second later; a missing folder fails the recording).
    std::optional<QueuedMovieWriter> takeNextChunk();
    static constexpr std::chrono::seconds preparationRetryInterval{1};
    platform::AssetWriterInputRef makeAudioInput(const platform::AssetWriterRef& writer, platform::MediaError& error);
    platform::AssetWriterInputRef makeVideoInput(const platform::AssetWriterRef& writer, platform::MediaError& error);
    void appendSampleBuffer(const platform::SampleBufferRef& buffer, platform::MediaType mediaType);
    void finishChunkWriter(platform::AssetWriterRef writer, bool isLast);
    void finishCurrentWriter();
    // Finishes `writer` and applies `done(writer)` (under the lock) once it and every writer
    // closed before it have completed, so files are reported in the order they were closed.
    // `endsRecording`: no more buffers come for the inputs (the last file).
    void closeInOrder(platform::AssetWriterRef writer, bool endsRecording,
                      std::function<void(const platform::AssetWriterRef&)> done);
    void applyCompletedCloses();
    void statusDidChange(const Status& status);
    // Deletes the current file when it was opened ahead and never began (writer queue, or once
    // nothing else runs); true when there was one.
    bool discardUnstartedFile();
    void countDrop();

    Status status_;
    std::optional<QueuedMovieWriter> queuedMovieWriter_;
    ChunkPreparer nextChunk_;
    platform::AssetWriterRef currentAssetWriter_;
    platform::AssetWriterInputRef currentVideoWriterInput_;
    platform::AssetWriterInputRef currentAudioWriterInput_;
    std::filesystem::path folderURL_;
    platform::SerialQueue writerQueue_{"com.tamsel.orbelVideo.mac.movieWriter.pipeline"};
    platform::SerialQueue delegateCallbackQueue_{"com.tamsel.orbelVideo.mac.movieWriter.delegatePipeline"};
    int chunkNumber_ = 1;
    int currentChunkNumber_ = 0;
    bool isRecording_ = false;
    std::weak_ptr<MovieWriterDelegate> delegate_;
    bool hasLimitReached_ = false;
    // The recording's time line has begun (its first frame reached the first file).
    bool sessionStarted_ = false;
    // The writer whose failure has been reported (writer queue only): reported once, not per buffer.
    const platform::AssetWriter* failedWriter_ = nullptr;

    mutable platform::RecursiveLock lock_;
    struct PendingClose {
        bool done = false; // under lock_, as apply
        std::function<void()> apply;
    };
    // The writer's queue takes none of lock_'s holders' time at a switch: the closes, the current
    // file's publication and the figures each have a lock of their own (taken after lock_).
    std::mutex closesMutex_;
    std::deque<std::shared_ptr<PendingClose>> pendingCloses_; // under closesMutex_
    mutable std::mutex currentMutex_;                         // currentAssetWriter_, for other threads
    std::map<std::filesystem::path, platform::MediaTime> durations_;
    mutable std::mutex statisticsMutex_;
    Statistics statistics_; // under statisticsMutex_
    std::atomic<int> queuedAppends_{0};
    FrameDropPolicy videoDrops_; // writer queue only
};

} // namespace ov
