#pragma once

#include "capture/DecibalMeterLevel.h"
#include "capture/MovieWriter.h"
#include "capture/MovieWriterDelegate.h"
#include "capture/TimeStampEncoder.h"
#include "capture/VideoFileOutputDelegate.h"
#include "foundation/Bindable.h"
#include "foundation/SessionQuality.h"
#include "platform/dispatch/RecursiveLock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/CaptureSession.h"
#include "platform/media/MediaError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTimer;

namespace ov {

// The capture end of one recording. It owns the recording's capture session, adds a video and
// an audio data output, receives every buffer on one serial queue and hands the buffers that
// belong to the recording, moved back across pauses, to the chunked movie writer. On the way it
// measures the live microphone level, works out the output size from the first video frame,
// starts the movie writer once the formats of the enabled media are known, and runs the
// recording clock that posts "Timer Update" once a second.
//
// Order of use: make; set the options; setupSession; startSession (the session runs during the
// countdown); startRecording; pause / resume; then stopRecording, or cancelRecording followed by
// stopSession. `status` is guarded by lock(), which the sample queue, the clock, pause and
// resume and the movie writer's callbacks all take.
class VideoFileOutput final : public MovieWriterDelegate, public std::enable_shared_from_this<VideoFileOutput> {
public:
    enum class Status { idle, preparingToRecord, recording, paused, aboutToFinish, finished, cancelled };

    // Adds the recorder's inputs to the session; returns the error of an enabled input that
    // could not be added (the start then fails as a recording error).
    using AddInputs = std::function<std::optional<platform::MediaError>(platform::CaptureSession&)>;

    // Errors of the capture output itself carry this domain and code.
    static constexpr const char* errorDomain = "NSCocoaErrorDomain";
    static constexpr std::int64_t errorCode = 93842;
    static platform::MediaError makeError(std::string description, std::string failureReason);

    static std::shared_ptr<VideoFileOutput> make(std::filesystem::path folderURL);
    ~VideoFileOutput() override;
    VideoFileOutput(const VideoFileOutput&) = delete;
    VideoFileOutput& operator=(const VideoFileOutput&) = delete;

    // The recording's output size for a source of w x h: the quality's target size (never
    // larger than the source, the source's shape kept), else the aspect ratio applied to the
    // height, else the source size.
    static std::pair<double, double> outputSize(double width, double height, std::optional<SessionQuality> quality,
                                                std::optional<AspectRatio> aspectRatio);
    // The quality's target width: 16/9 of its height, made even.
    static double targetWidth(SessionQuality quality);

    // --- Options, set before setupSession (on the configuring thread).
    std::filesystem::path folderURL() const;
    void setFolderURL(std::filesystem::path url);
    void setSessionQuality(std::optional<SessionQuality> quality);
    void setCanAllowChunkedRecording(bool allow);
    std::optional<AspectRatio> aspectRatio() const;
    void setAspectRatio(std::optional<AspectRatio> ratio);
    bool isVideoEnabled() const { return isVideoEnabled_.load(); }
    void setVideoEnabled(bool enabled) { isVideoEnabled_ = enabled; }
    bool isAudioEnabled() const { return isAudioEnabled_.load(); }
    void setAudioEnabled(bool enabled) { isAudioEnabled_ = enabled; }
    // Size at which the movie writer starts a new chunk file.
    void setChunkSize(std::uint64_t bytes) { chunkSize_ = bytes; }
    // Period and step of the recording clock, in seconds.
    void setVideoTimeInterval(double seconds) { videoTimeInterval_ = seconds; }

    std::shared_ptr<VideoFileOutputDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VideoFileOutputDelegate> delegate);

    // --- The recording
    // Configures the session: the recorder's inputs, then the data outputs; then makes the movie
    // writer. An input or output that cannot be added is reported to the delegate (the first
    // failure only) and makes the result false; the set-up still runs to the end.
    bool setupSession(const AddInputs& addInputs);
    // Starts the session on the session queue; a session that cannot start is reported. A
    // source lost while recording (unplugged, stalled) ends the recording as a stop does: its
    // last file is finished and reported, then the failure.
    void startSession();
    // Stops the recording, then the session, on the session queue.
    void stopSession();
    // From idle only: the writer is told to record and the clock starts.
    void startRecording();
    // Resets the clock; a recording (or paused one) finishes its last chunk or its file.
    void stopRecording();
    // Resets the clock; a recording (or paused one) is thrown away.
    void cancelRecording();
    // Pause only from recording, resume only from paused; false when the status did not allow it.
    bool pause();
    bool resume();

    Status status() const;
    platform::RecursiveLock& lock() const { return lock_; }
    // Video frames of the recording left out because the machine could not keep up: discarded at
    // capture while the captured pictures still on their way filled their budget, or by the
    // writer while the encoder was behind. Sound is never left out. Counts from the start to the
    // stop.
    std::uint64_t droppedVideoFrameCount() const;
    // Captured pictures on their way to the writer's conversion: a frame that comes while the
    // ones before are still held waits with them, up to this many bytes of them (32 frames of a
    // 1080p screen, about a second; at least two of any size); beyond that it is discarded.
    static constexpr std::int64_t capturedVideoBytesHeld = 256LL * 1024 * 1024;
    // The most captured pictures held at once so far.
    int mostCapturedFramesHeld() const;
    double timePassed() const;
    platform::CaptureSession& session() { return session_; }
    std::shared_ptr<MovieWriter> movieWriter() const;
    std::optional<platform::CaptureConnection> videoConnection() const;
    std::optional<platform::CaptureConnection> audioConnection() const;
    // Waits until the sample queue has handled what it was given (tests, orderly teardown).
    void waitForSampleQueue() {
        avDataOutputQueue_->sync([] {});
    }
    void waitForSessionQueue() {
        sessionQueue_.sync([] {});
    }

    // The live microphone level, 0 to 1, delivered on the main queue.
    const DecibalMeterLevel meterTable;
    const std::shared_ptr<Bindables<float>> decibelBindable;

    // One buffer from either data output; runs on the sample queue.
    void processSampleBuffer(const platform::SampleBufferRef& buffer, const platform::CaptureConnection& connection);

    // --- MovieWriterDelegate
    void movieWriterDidStartRecording() override;
    void movieWriterDidFinish(const std::filesystem::path& url) override;
    void movieWriterDidFinishChunk(const std::filesystem::path& url, bool isLast) override;
    void movieWriterDidFail(const platform::MediaError& error) override;
    bool canAllowChunkedRecording() const override;
    std::optional<SessionQuality> sessionQuality() const override;

private:
    explicit VideoFileOutput(std::filesystem::path folderURL);

    std::optional<platform::MediaError> addOutputs(platform::CaptureSession& session);
    std::shared_ptr<platform::CaptureDataOutput> makeDataOutput(platform::MediaType type);
    void updateLevel(const platform::CaptureConnection& connection);
    // Tells the movie writer to record.
    void startWriter();
    void fixFormats(const platform::SampleBufferRef& buffer, bool isVideo, bool isAudio);
    void report(const std::function<void(VideoFileOutputDelegate&)>& call) const;
    // The session lost a source while running (a device gone or stalled); on a reader thread.
    void sessionDidFail(const std::string& message);
    // Reports the video frames the recording left out, if any, before its last file.
    void reportLeftOutFrames() const;
    // Reports the failure that ended the recording once its last file has been reported.
    void reportPendingFailure();
    void startTimer(std::uint64_t generation);
    void timerTick();
    void resetClock();
    // The capture session's count at the stop: what comes later is not the recording's.
    void freezeDroppedFrameCount();
    // Stops a running session on the session queue.
    void stopRunningSession();
    // The end of a stop: the session stopped and the writer's last file closed. Once.
    void finishStop();
    void postTimerUpdate(double seconds);
    // Leaves `status` for `to` when it is one of `from`; true when it moved.
    bool transition(std::initializer_list<Status> from, Status to);

    mutable platform::RecursiveLock lock_;
    Status status_ = Status::idle;
    bool isRecordingDiscontinued_ = false;
    std::filesystem::path folderURL_;
    std::optional<SessionQuality> sessionQuality_;
    std::optional<AspectRatio> aspectRatio_;
    bool canAllowChunkedRecording_ = true;
    std::weak_ptr<VideoFileOutputDelegate> delegate_;
    std::shared_ptr<MovieWriter> movieWriter_;
    std::optional<platform::CaptureConnection> videoConnection_;
    std::optional<platform::CaptureConnection> audioConnection_;
    std::optional<platform::VideoSettings> videoCompressionSettings_;
    std::optional<platform::AudioSettings> audioCompressionSettings_;
    std::atomic<bool> isVideoEnabled_{true};
    std::atomic<bool> isAudioEnabled_{true};
    std::uint64_t chunkSize_ = MovieWriter::defaultChunkSize;
    double videoTimeInterval_ = 1.0;
    double timePassed_ = 0;

    // Sample queue only.
    TimeStampEncoder timeStampEncoder_;
    bool canAppendSampleBuffer_ = false;
    // Under lock_: the writer's first file is set up; a start waits for it.
    bool writerSetUp_ = false;
    bool writerStartPending_ = false;
    // Under lock_: the end of the last video frame appended (capture time); after a stop, while
    // the sound that belongs before it is still on its way (a microphone's latency), the end the
    // sound is waited for, and whether the stop has been carried out.
    std::optional<platform::MediaTime> lastVideoEnd_;
    std::optional<platform::MediaTime> soundTailEnd_;
    bool stopFinished_ = false;
    // Under lock_: when the last sound buffer came, and the longest pause between two.
    std::optional<std::chrono::steady_clock::time_point> lastSoundArrival_;
    std::chrono::steady_clock::duration longestSoundGap_{0};
    // Under lock_: a lost source ended the recording; reported after its last file.
    std::optional<platform::MediaError> pendingFailure_;

    // Under lock_: the capture session's count of discarded frames when the recording started
    // and when it stopped.
    std::optional<std::int64_t> captureDropsAtStart_;
    std::optional<std::int64_t> captureDropsAtStop_;

    // Main thread only; a stop bumps the generation so a start still queued never starts it.
    QTimer* timer_ = nullptr;
    std::atomic<std::uint64_t> timerGeneration_{0};

    platform::CaptureSession session_;
    std::shared_ptr<platform::CaptureDataOutput> videoOutput_;
    std::shared_ptr<platform::CaptureDataOutput> audioOutput_;
    // The longest a stop waits for the sound of its last moments.
    static constexpr std::chrono::milliseconds soundTailLimit{8000};

    platform::SerialQueue sessionQueue_{"com.tamsel.orbelVideo.movieSession.caturePipeline"};
    std::shared_ptr<platform::SerialQueue> avDataOutputQueue_;
};

} // namespace ov
