/*
 * Takes captured buffers on the sample queue, passes them through format set-up, status checks and
 * the time shift, and appends them to the movie writer. Starting and stopping the session and
 * ending a recording run largely on a second serial queue, while the clock's timer lives on the
 * main thread. Status changes under lock_, and the writer's callbacks complete them: a start
 * becomes a recording only when the writer reports it. A stop may leave the session running for a
 * while so that late sound can still be appended, and finishStop then closes the file.
 */
#include "capture/VideoFileOutput.h"

#include "capture/OutputSize.h"

#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/dispatch/MainQueue.h"

#include <QTimer>

#include <cmath>
#include <numeric>

namespace ov {

using platform::CaptureConnection;
using platform::MediaError;
using platform::MediaType;
using platform::RecursiveLockGuard;
using platform::SampleBufferRef;

namespace {

// Whether the buffer says what it holds: a picture with a size and pixel format, or sound with
// a rate and sample format.
bool hasFormatDescription(const SampleBufferRef& buffer) {
    if (!buffer || !buffer->frame()) {
        return false;
    }
    const auto f = buffer->formatDescription();
    if (f.mediaType == MediaType::video) {
        // Format numbers count from zero, so zero is accepted here and only a negative one means
        // that no format is known.
        return f.width > 0 && f.height > 0 && f.pixelFormat >= 0;
    }
    return f.sampleRate > 0 && f.channels > 0 && f.sampleFormat >= 0;
}

} // namespace

MediaError VideoFileOutput::makeError(std::string description, std::string failureReason) {
    return MediaError{errorDomain, errorCode, std::move(description), std::move(failureReason)};
}

std::shared_ptr<VideoFileOutput> VideoFileOutput::make(std::filesystem::path folderURL) {
    // The constructor is private, so std::make_shared cannot reach it. The object has to be owned
    // by a shared_ptr, because the queued blocks, the handlers and the writer's delegate all come
    // from weak_from_this.
    return std::shared_ptr<VideoFileOutput>(new VideoFileOutput(std::move(folderURL)));
}

VideoFileOutput::VideoFileOutput(std::filesystem::path folderURL)
    : decibelBindable(Bindables<float>::create(std::nullopt, BindingOptions::mainQueue())),
      folderURL_(std::move(folderURL)),
      avDataOutputQueue_(
          std::make_shared<platform::SerialQueue>("com.tamsel.orbelVideo.movieSession.audioVideoBufferPipeline")) {}

VideoFileOutput::~VideoFileOutput() {
    ++timerGeneration_;
    if (timer_) {
        timer_->deleteLater(); // made and run on the main thread; deleted there too
    }
    // Stopped in place and not through the session queue: during destruction the weak pointers
    // have expired, so a queued block could no longer reach the session.
    if (session_.isRunning()) {
        session_.stopRunning();
    }
}

// ---- Output size

double VideoFileOutput::targetWidth(SessionQuality quality) { return OutputSize::targetWidth(quality); }

std::pair<double, double> VideoFileOutput::outputSize(double width, double height,
                                                      std::optional<SessionQuality> quality,
                                                      std::optional<AspectRatio> aspectRatio) {
    const auto size = OutputSize::of(width, height, quality, aspectRatio);
    return {size.width, size.height};
}

// ---- Options

std::filesystem::path VideoFileOutput::folderURL() const {
    RecursiveLockGuard guard(lock_);
    return folderURL_;
}

void VideoFileOutput::setFolderURL(std::filesystem::path url) {
    RecursiveLockGuard guard(lock_);
    folderURL_ = std::move(url);
}

void VideoFileOutput::setSessionQuality(std::optional<SessionQuality> quality) {
    RecursiveLockGuard guard(lock_);
    sessionQuality_ = quality;
}

std::optional<SessionQuality> VideoFileOutput::sessionQuality() const {
    RecursiveLockGuard guard(lock_);
    return sessionQuality_;
}

void VideoFileOutput::setCanAllowChunkedRecording(bool allow) {
    RecursiveLockGuard guard(lock_);
    canAllowChunkedRecording_ = allow;
}

bool VideoFileOutput::canAllowChunkedRecording() const {
    RecursiveLockGuard guard(lock_);
    return canAllowChunkedRecording_;
}

std::optional<AspectRatio> VideoFileOutput::aspectRatio() const {
    RecursiveLockGuard guard(lock_);
    return aspectRatio_;
}

void VideoFileOutput::setAspectRatio(std::optional<AspectRatio> ratio) {
    RecursiveLockGuard guard(lock_);
    aspectRatio_ = ratio;
}

std::shared_ptr<VideoFileOutputDelegate> VideoFileOutput::delegate() const {
    RecursiveLockGuard guard(lock_);
    return delegate_.lock();
}

void VideoFileOutput::setDelegate(std::weak_ptr<VideoFileOutputDelegate> delegate) {
    RecursiveLockGuard guard(lock_);
    delegate_ = std::move(delegate);
}

void VideoFileOutput::report(const std::function<void(VideoFileOutputDelegate&)>& call) const {
    // The strong pointer keeps the delegate alive for the length of the call. The lock is taken
    // just to fetch it and is released again by delegate(), so it is not held here while the
    // delegate runs.
    if (auto d = delegate()) {
        call(*d);
    }
}

VideoFileOutput::Status VideoFileOutput::status() const {
    RecursiveLockGuard guard(lock_);
    return status_;
}

double VideoFileOutput::timePassed() const {
    RecursiveLockGuard guard(lock_);
    return timePassed_;
}

std::shared_ptr<MovieWriter> VideoFileOutput::movieWriter() const {
    RecursiveLockGuard guard(lock_);
    return movieWriter_;
}

std::optional<CaptureConnection> VideoFileOutput::videoConnection() const {
    RecursiveLockGuard guard(lock_);
    return videoConnection_;
}

std::optional<CaptureConnection> VideoFileOutput::audioConnection() const {
    RecursiveLockGuard guard(lock_);
    return audioConnection_;
}

bool VideoFileOutput::transition(std::initializer_list<Status> from, Status to) {
    RecursiveLockGuard guard(lock_);
    // Test and change happen under one lock, so of two competing calls, such as a stop and a
    // cancel, one gets the status and the other gets false. The lock is recursive, which lets
    // stopRecording call this while holding it.
    if (std::find(from.begin(), from.end(), status_) == from.end()) {
        return false;
    }
    status_ = to;
    return true;
}

// ---- Session

std::shared_ptr<platform::CaptureDataOutput> VideoFileOutput::makeDataOutput(MediaType type) {
    auto output = std::make_shared<platform::CaptureDataOutput>();
    output->mediaType = type;
    output->queue = avDataOutputQueue_;
    output->alwaysDiscardsLateVideoFrames = true;
    // A frame that comes while the ones before are still on their way waits for them, within a
    // budget of captured pictures; only beyond it is a frame discarded.
    output->videoBytesHeldLimit = capturedVideoBytesHeld;
    // This object keeps the output in a member, so a strong pointer in the handler would form a
    // cycle and neither would be freed. The lock() inside keeps the object alive while one buffer
    // is handled.
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    output->handler = [weak](const SampleBufferRef& buffer, const CaptureConnection& connection) {
        if (auto self = weak.lock()) {
            self->processSampleBuffer(buffer, connection);
        }
    };
    return output;
}

std::optional<MediaError> VideoFileOutput::addOutputs(platform::CaptureSession& session) {
    if (isVideoEnabled()) {
        auto output = makeDataOutput(MediaType::video);
        if (!session.canAddOutput(*output) || !session.addOutput(output)) {
            // Leaves before the audio output is tried, so the audio connection stays empty as well
            // after a video failure.
            return makeError("Unable to begin recording. Unknow Error", "Unable to add video output");
        }
        RecursiveLockGuard guard(lock_);
        videoOutput_ = output;
        // The connection is looked up once the output has been added. processSampleBuffer compares
        // each buffer's connection with this copy to tell pictures from sound.
        videoConnection_ = session.connection(MediaType::video);
        videoCompressionSettings_ = platform::VideoSettings{}; // the writer's defaults for the source
    }
    if (isAudioEnabled()) {
        auto output = makeDataOutput(MediaType::audio);
        if (!session.canAddOutput(*output) || !session.addOutput(output)) {
            return makeError("Unable to begin recording. Unknown Error", "Unable to add audio output");
        }
        RecursiveLockGuard guard(lock_);
        audioOutput_ = output;
        audioConnection_ = session.connection(MediaType::audio);
        audioCompressionSettings_ = platform::AudioSettings{};
    }
    return std::nullopt;
}

bool VideoFileOutput::setupSession(const AddInputs& addInputs) {
    session_.beginConfiguration();
    std::optional<MediaError> failure;
    if (addInputs) {
        failure = addInputs(session_);
    }
    auto outputFailure = addOutputs(session_);
    if (!failure) {
        failure = outputFailure;
    }
    session_.commitConfiguration();

    auto writer = MovieWriter::make(folderURL(), weak_from_this());
    // The writer's settings are written on its own queue, where fixFormats also reads and writes
    // its format fields. The sync makes sure they are in place before movieWriter_ is published
    // below.
    writer->writerQueue().sync([&] {
        RecursiveLockGuard guard(lock_);
        writer->videoCompressionSettings = videoCompressionSettings_;
        writer->audioCompressionSettings = audioCompressionSettings_;
        writer->chunkSize = chunkSize_;
    });
    writer->aspectRatio = aspectRatio();
    {
        RecursiveLockGuard guard(lock_);
        movieWriter_ = writer;
    }
    if (failure) {
        platform::log(platform::LogLevel::error, "capture output", failure->failureReason);
        report([&](VideoFileOutputDelegate& d) { d.recordingDidFail(*failure); });
        return false;
    }
    return true;
}

void VideoFileOutput::startSession() {
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    // Installed before the session is started, so that a source lost right after the start is
    // already reported.
    session_.setRuntimeErrorHandler([weak](const std::string& message) {
        if (auto self = weak.lock()) {
            self->sessionDidFail(message);
        }
    });
    sessionQueue_.async([weak] {
        auto self = weak.lock();
        // A second start while the session runs does nothing. The check is made on the session
        // queue, after any start or stop queued earlier has been carried out.
        if (!self || self->session_.isRunning()) {
            return;
        }
        if (!self->session_.startRunning()) {
            auto error = makeError("Unable to begin recording. Unknown Error", self->session_.lastError());
            platform::log(platform::LogLevel::error, "capture output", error.failureReason);
            self->report([&](VideoFileOutputDelegate& d) { d.recordingDidFail(error); });
        }
    });
}

void VideoFileOutput::sessionDidFail(const std::string& message) {
    platform::log(platform::LogLevel::error, "capture output", "the capture session stopped: " + message);
    auto error = makeError("The recording stopped: a device stopped working", message);
    // Not on the reader's thread: ending the recording stops the session, which joins the reader.
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    sessionQueue_.async([weak, error] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        Status status;
        {
            RecursiveLockGuard guard(self->lock_);
            status = self->status_;
            if (status == Status::recording || status == Status::paused || status == Status::preparingToRecord) {
                // Stored before stopRecording is called, so the writer's closing report finds it
                // whichever way it ends: movieWriterDidFail reports it in place of its own error,
                // and a finished last file is followed by it.
                self->pendingFailure_ = error;
            }
        }
        switch (status) {
        case Status::recording:
        case Status::paused:
        case Status::preparingToRecord:
            self->stopRecording(); // what was recorded is kept: the last file follows, then the failure
            break;
        case Status::idle: // not recording yet: the arming ends
            self->report([&](VideoFileOutputDelegate& d) { d.recordingDidFail(error); });
            break;
        default: // the recording has ended already
            break;
        }
    });
}

void VideoFileOutput::reportPendingFailure() {
    std::optional<MediaError> failure;
    {
        RecursiveLockGuard guard(lock_);
        // The swap empties the member under the lock, so the failure is reported at most once even
        // if two closing reports arrive.
        failure.swap(pendingFailure_);
    }
    if (failure) {
        report([&](VideoFileOutputDelegate& d) { d.recordingDidFail(*failure); });
    }
}

void VideoFileOutput::stopSession() {
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    sessionQueue_.async([weak] {
        if (auto self = weak.lock()) {
            // After a cancelled recording this finds no status it can leave, and what remains is
            // the clock reset and the stop of the session.
            self->stopRecording();
            self->session_.stopRunning();
        }
    });
}

// ---- Recording

void VideoFileOutput::startRecording() {
    if (!transition({Status::idle}, Status::preparingToRecord)) {
        return;
    }
    // The writer takes the start once its first file is set up; until the formats are known
    // (the session delivered nothing yet) the start waits for the buffer that completes them.
    bool startNow = false;
    {
        RecursiveLockGuard guard(lock_);
        // Read and set under the same lock in which fixFormats marks the writer as set up, so one
        // of the two starts the writer. If the set-up came first, it is started here; if not, the
        // pending flag leaves it to fixFormats.
        startNow = writerSetUp_;
        writerStartPending_ = !writerSetUp_;
    }
    if (startNow) {
        startWriter();
    }
    // Taken now and not on the main thread: a stop that comes before the block runs raises the
    // counter, and startTimer then sees an outdated number and makes no timer.
    const auto generation = timerGeneration_.load();
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    platform::MainQueue::async([weak, generation] {
        if (auto self = weak.lock()) {
            self->startTimer(generation);
        }
    });
}

void VideoFileOutput::startWriter() {
    if (auto writer = movieWriter()) {
        RecursiveLockGuard guard(writer->lock());
        // This sets the writer's status, not this object's. status_ stays at preparingToRecord
        // until movieWriterDidStartRecording is called.
        writer->setStatus(MovieWriter::Status::recording());
    }
}

bool VideoFileOutput::pause() {
    RecursiveLockGuard guard(lock_);
    if (status_ != Status::recording) {
        return false;
    }
    // Set together with the status, so the sample queue cannot see the pause without the mark.
    // resume leaves the mark in place, and the first buffer accepted afterwards clears it and
    // measures the gap.
    isRecordingDiscontinued_ = true;
    status_ = Status::paused;
    return true;
}

bool VideoFileOutput::resume() { return transition({Status::paused}, Status::recording); }

void VideoFileOutput::stopRunningSession() {
    if (!session_.isRunning()) {
        return;
    }
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    // Not stopped in place, because stopping joins the reader, and this can be reached from the
    // sample queue when the last awaited sound arrives.
    sessionQueue_.async([weak] {
        if (auto self = weak.lock()) {
            self->session_.stopRunning();
        }
    });
}

void VideoFileOutput::stopRecording() {
    // Comes before the wait for late sound, during which the session still runs and may discard
    // more frames that do not belong to the recording.
    freezeDroppedFrameCount();
    resetClock();
    // A stop before the writer took up the start still finishes: the writer then reports an
    // empty recording instead of leaving the recording open.
    bool awaitSound = false;
    {
        RecursiveLockGuard guard(lock_);
        // Remembered before the transition overwrites it. A stop out of a pause waits for no
        // sound, since what is on its way then was taken during the pause. The lock is held to the
        // end of the block, so the sample queue sees aboutToFinish and soundTailEnd_ together.
        const bool recording = status_ == Status::recording;
        if (!transition({Status::recording, Status::paused, Status::preparingToRecord}, Status::aboutToFinish)) {
            stopRunningSession();
            return;
        }
        // The microphone hands over its sound some time after it was taken (its latency; some
        // sources deliver seconds at a time): the sound of the last moments before the stop is
        // still on its way. The session runs on until it has come, or for soundTailLimit.
        if (recording && isAudioEnabled() && audioConnection_ && session_.isRunning()) {
            if (isVideoEnabled()) {
                // Sound is wanted up to the end of the last picture. If no picture was appended
                // yet this is empty, and the stop finishes without waiting.
                soundTailEnd_ = lastVideoEnd_;
            } else {
                // Without video the sound is wanted up to this moment. The clock reading becomes a
                // count of nanoseconds over a scale of one billion, so 2.5 s is 2,500,000,000. It
                // is compared with the buffers' presentation times, which therefore have to be on
                // the same clock.
                soundTailEnd_ = platform::MediaTime(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                                        std::chrono::steady_clock::now().time_since_epoch())
                                                        .count(),
                                                    1'000'000'000);
            }
            awaitSound = soundTailEnd_.has_value();
        }
    }
    if (awaitSound) {
        // As long as the source has paused between its buffers, twice over (a source that
        // delivers seconds at a time does so irregularly), within soundTailLimit.
        std::chrono::milliseconds wait;
        {
            RecursiveLockGuard guard(lock_);
            // With a longest gap of 1200 ms the wait is 2400 + 500 = 2900 ms. With no gap measured
            // it is 500 ms, and a gap of 5 s would give 10,500 ms, which the limit below cuts to
            // 8000 ms.
            wait = std::chrono::duration_cast<std::chrono::milliseconds>(2 * longestSoundGap_) +
                   std::chrono::milliseconds(500);
        }
        std::weak_ptr<VideoFileOutput> weak = weak_from_this();
        sessionQueue_.asyncAfter(std::min(wait, soundTailLimit), [weak] {
            if (auto self = weak.lock()) {
                self->finishStop();
            }
        });
        return;
    }
    finishStop();
}

void VideoFileOutput::finishStop() {
    {
        RecursiveLockGuard guard(lock_);
        // Up to two calls can come for one stop: the delayed one from the session queue and one
        // from the sample queue when the sound has reached the end. The first does the work and
        // the later one leaves here.
        if (stopFinished_) {
            return;
        }
        stopFinished_ = true;
        // Clearing the end closes the way for late sound, so processSampleBuffer forwards nothing
        // more once the file is being closed.
        soundTailEnd_.reset();
    }
    stopRunningSession();
    if (status() != Status::aboutToFinish) {
        return; // failed or cancelled meanwhile
    }
    auto writer = movieWriter();
    if (!writer) {
        return;
    }
    if (canAllowChunkedRecording()) {
        std::weak_ptr<MovieWriter> weakWriter = writer;
        writer->writerQueue().async([weakWriter] { // after the appends already queued
            if (auto w = weakWriter.lock()) {
                // Set in the same block and before the rotation, so that rotateChunk already runs
                // with the recording marked as over.
                w->didFinishChunkedRecording = true;
                w->rotateChunk();
            }
        });
    } else {
        writer->finishWriting();
    }
}

void VideoFileOutput::cancelRecording() {
    freezeDroppedFrameCount();
    resetClock();
    // Comes before the status check, so a cancel during the countdown, when the status is still
    // idle, stops the session too. Unlike a stop, a cancel waits for no late sound.
    stopRunningSession();
    if (!transition({Status::recording, Status::paused, Status::preparingToRecord}, Status::cancelled)) {
        return;
    }
    if (auto writer = movieWriter()) {
        writer->cancelWriting();
    }
}

// ---- Buffers

void VideoFileOutput::updateLevel(const CaptureConnection& connection) {
    const auto& powers = connection.averagePowerLevels;
    if (powers.empty()) {
        return;
    }
    // The mean over the channels: levels of -20 and -40 give -30. One channel at minus infinity
    // makes the mean infinite as well, and the meter then keeps its last level.
    const float average = std::accumulate(powers.begin(), powers.end(), 0.0f) / static_cast<float>(powers.size());
    if (!std::isfinite(average)) {
        return;
    }
    decibelBindable->setValue(meterTable.level(average));
    setReferenceNoiseLevel(decibelBindable->value().value_or(0.2f));
}

void VideoFileOutput::fixFormats(const SampleBufferRef& buffer, bool isVideo, bool isAudio) {
    {
        // Once the writer's first file is set up the formats are known to it: from then on a
        // buffer is handed over without waiting for the writer's queue, so a writer that falls
        // behind never holds the capture up (which would make it discard frames in a row).
        RecursiveLockGuard guard(lock_);
        if (writerSetUp_) {
            return;
        }
    }
    auto writer = movieWriter();
    if (isVideo) {
        bool known = false;
        if (writer) {
            // The writer's format fields are used on its queue, so even this read goes there. The
            // capture waits for it, which is acceptable because it ends once the first file is set
            // up.
            writer->writerQueue().sync([&] { known = writer->videoFormatDescription.has_value(); });
        }
        if (!known) {
            const auto format = buffer->formatDescription();
            const auto size = OutputSize::of(format.width, format.height, sessionQuality(), aspectRatio());
            // The delegate gets the size as computed, while the writer below gets its encoded()
            // form. This is reported for the first picture; without a writer there is nowhere to
            // remember the format, and it is repeated for each one.
            report([&](VideoFileOutputDelegate& d) { d.updateVideoDimensions(size.width, size.height); });
            if (writer) {
                writer->writerQueue().sync([&] {
                    writer->videoFormatDescription = format;
                    // The setting changes the file: the writer encodes at the reported size.
                    writer->outputSize = size.encoded();
                });
            }
        }
    } else if (isAudio && writer) {
        writer->writerQueue().sync([&] {
            // The first sound buffer decides the format; later ones do not replace it.
            if (!writer->audioFormatDescription) {
                writer->audioFormatDescription = buffer->formatDescription();
            }
        });
    }
    if (writer) {
        bool needed = false;
        writer->writerQueue().sync([&] { needed = writer->needsWriterSetup(isVideoEnabled(), isAudioEnabled()); });
        if (needed) {
            writer->switchToQueuedWriter();
            bool startNow = false;
            {
                RecursiveLockGuard guard(lock_);
                writerSetUp_ = true;
                // A start counts only if it is still wanted. If a stop moved the status to
                // aboutToFinish while the formats were awaited, the writer is not started, and the
                // pending flag is cleared either way.
                startNow = writerStartPending_ && status_ == Status::preparingToRecord;
                writerStartPending_ = false;
            }
            if (startNow) {
                startWriter();
            }
        }
    }
}

void VideoFileOutput::processSampleBuffer(const SampleBufferRef& buffer, const CaptureConnection& connection) {
    if (!hasFormatDescription(buffer)) {
        return;
    }
    // Runs before any check of the status, so the level meter already moves during the countdown
    // and goes on during a pause.
    updateLevel(connection);
    if (connection.mediaType == MediaType::audio) {
        const auto now = std::chrono::steady_clock::now();
        RecursiveLockGuard guard(lock_);
        if (lastSoundArrival_) {
            // Measures arrival times and not the times in the buffers, since a stop needs to know
            // how long the source may stay silent between deliveries. Gaps before the recording
            // starts count too.
            longestSoundGap_ = std::max(longestSoundGap_, now - *lastSoundArrival_);
        }
        lastSoundArrival_ = now;
    }

    const auto video = videoConnection();
    const auto audio = audioConnection();
    const bool isVideo = video && *video == connection;
    const bool isAudio = !isVideo && audio && *audio == connection;
    // Has to come before the status check below: the status becomes recording only after the
    // writer has been set up and started, and this call does the set-up.
    fixFormats(buffer, isVideo, isAudio);

    // After a stop, the sound of the moments before it, until it reaches their end.
    bool tail = false;
    bool soundReachedTheEnd = false;
    {
        RecursiveLockGuard guard(lock_);
        if (status_ == Status::aboutToFinish && isAudio && soundTailEnd_ && !stopFinished_) {
            const auto start = buffer->presentationTimeStamp();
            // With the end at 10.00 s, sound from 9.97 to 9.99 s is appended and the wait goes on;
            // sound from 9.99 to 10.01 s is appended and ends it; sound starting at 10.00 s is
            // left out and ends it. Both sides are capture times, not shifted ones.
            tail = start < *soundTailEnd_;
            soundReachedTheEnd = !tail || !(start + buffer->duration() < *soundTailEnd_);
        }
    }
    if (tail) {
        if (auto writer = movieWriter()) {
            if (auto adjusted = timeStampEncoder_.adjust(buffer, false)) {
                writer->append(adjusted, MediaType::audio);
            }
        }
    }
    // Comes after the append above, so that this last sound is handed to the writer before its
    // file is closed.
    if (soundReachedTheEnd) {
        finishStop();
    }
    bool registerGap = false;
    {
        RecursiveLockGuard guard(lock_);
        // Also ends the way of late sound handled above, whose status is aboutToFinish, so it is
        // not appended twice.
        if (status_ != Status::recording) {
            return;
        }
        if (!canAppendSampleBuffer_) {
            // With video on, the file begins with a video frame.
            if (!isVideo && isVideoEnabled()) {
                return;
            }
            canAppendSampleBuffer_ = true;
        }
        if (isRecordingDiscontinued_) {
            // Cleared by the first buffer that passes the checks, picture or sound. The gap
            // measured from that one buffer then shifts both kinds, which keeps them in step.
            isRecordingDiscontinued_ = false;
            registerGap = true;
        }
    }
    if (registerGap) {
        // Must precede adjust: it needs the buffer's unshifted time and sets the offset that
        // adjust applies to this same buffer.
        timeStampEncoder_.registerDiscontinuity(*buffer, isVideo);
    }
    auto adjusted = timeStampEncoder_.adjust(buffer, isVideo);
    if (auto writer = movieWriter(); writer && adjusted) {
        writer->append(adjusted, isVideo ? MediaType::video : MediaType::audio);
    }
    if (isVideo) {
        const auto duration = buffer->duration();
        RecursiveLockGuard guard(lock_);
        // Kept from the original buffer and not from the adjusted one, because a stop compares it
        // with the capture times of incoming sound. Without a valid duration the frame's start
        // serves as its end.
        lastVideoEnd_ =
            duration.isValid() ? buffer->presentationTimeStamp() + duration : buffer->presentationTimeStamp();
    }
}

// ---- Movie writer reports

void VideoFileOutput::movieWriterDidStartRecording() {
    // Only a start that is still awaited: a late report never revives a stopped recording.
    if (transition({Status::preparingToRecord}, Status::recording)) {
        RecursiveLockGuard guard(lock_);
        // The session's counter also covers the countdown. With 4 discarded frames at the start
        // and 9 at the stop, the recording is charged with 5.
        captureDropsAtStart_ = session_.droppedVideoFrames();
    }
}

void VideoFileOutput::freezeDroppedFrameCount() {
    RecursiveLockGuard guard(lock_);
    // The first stop or cancel fixes the count and later calls leave it alone. A recording that
    // never started has no start count, so nothing is fixed.
    if (captureDropsAtStart_ && !captureDropsAtStop_) {
        captureDropsAtStop_ = session_.droppedVideoFrames();
    }
}

int VideoFileOutput::mostCapturedFramesHeld() const {
    RecursiveLockGuard guard(lock_);
    return videoOutput_ ? videoOutput_->mostVideoFramesHeld.load() : 0;
}

std::uint64_t VideoFileOutput::droppedVideoFrameCount() const {
    std::int64_t atCapture = 0;
    {
        RecursiveLockGuard guard(lock_);
        if (captureDropsAtStart_) {
            // While the recording runs there is no stop count yet, and the session's current one
            // is used, so the result grows live.
            atCapture = captureDropsAtStop_.value_or(session_.droppedVideoFrames()) - *captureDropsAtStart_;
        }
    }
    auto writer = movieWriter();
    // The difference is held at zero or above before the cast, since a negative number would turn
    // into a huge unsigned one.
    return static_cast<std::uint64_t>(std::max<std::int64_t>(atCapture, 0)) +
           (writer ? writer->droppedVideoFrameCount() : 0);
}

void VideoFileOutput::reportLeftOutFrames() const {
    if (const auto count = droppedVideoFrameCount(); count > 0) {
        report([count](VideoFileOutputDelegate& d) { d.recordingLeftOutVideoFrames(count); });
    }
}

void VideoFileOutput::movieWriterDidFail(const MediaError& error) {
    MediaError failure = error;
    {
        RecursiveLockGuard guard(lock_);
        // Set before the delegate is called, so a delegate that asks for the status from within
        // the report already sees idle.
        status_ = Status::idle;
        if (pendingFailure_) { // the lost source is what the user needs to hear of
            failure = *pendingFailure_;
            pendingFailure_.reset();
        }
    }
    report([&](VideoFileOutputDelegate& d) { d.recordingDidFail(failure); });
}

void VideoFileOutput::movieWriterDidFinish(const std::filesystem::path& url) {
    {
        RecursiveLockGuard guard(lock_);
        status_ = Status::finished;
    }
    reportLeftOutFrames();
    report([&](VideoFileOutputDelegate& d) { d.recordingDidFinish(url); });
    reportPendingFailure();
}

void VideoFileOutput::movieWriterDidFinishChunk(const std::filesystem::path& url, bool isLast) {
    if (isLast) {
        reportLeftOutFrames();
    }
    report([&](VideoFileOutputDelegate& d) { d.chunkDidFinish(url, isLast); });
    if (isLast) {
        reportPendingFailure();
    }
}

// ---- The recording clock

void VideoFileOutput::startTimer(std::uint64_t generation) {
    if (generation != timerGeneration_.load() || timer_) {
        return; // stopped before the clock could start
    }
    timer_ = new QTimer();
    double interval = 1.0;
    {
        RecursiveLockGuard guard(lock_);
        interval = videoTimeInterval_;
    }
    // The clock counts ticks and does not measure time: an interval of 0.5 gives a timer of 500
    // ms, and each tick adds 0.5 to timePassed_.
    timer_->setInterval(static_cast<int>(std::lround(interval * 1000)));
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    QObject::connect(timer_, &QTimer::timeout, [weak, generation] {
        // A timer that resetClock could not stop at once, because it was called off the main
        // thread, may still fire. Its older generation keeps that tick from adding to the time
        // just set back to zero.
        if (auto self = weak.lock(); self && self->timerGeneration_.load() == generation) {
            self->timerTick();
        }
    });
    timer_->start();
}

void VideoFileOutput::timerTick() {
    double seconds = 0;
    {
        RecursiveLockGuard guard(lock_);
        // The timer runs on during a pause and its ticks are dropped. At one second per tick,
        // three ticks, two paused ones and another tick post 1, 2, 3 and 4.
        if (status_ == Status::paused) {
            return;
        }
        timePassed_ += videoTimeInterval_;
        seconds = timePassed_;
    }
    postTimerUpdate(seconds);
}

void VideoFileOutput::resetClock() {
    // Raised first, so that a queued startTimer and any late tick are void from here on, even
    // before the timer itself is stopped.
    ++timerGeneration_;
    std::weak_ptr<VideoFileOutput> weak = weak_from_this();
    auto stopTimer = [weak] {
        if (auto self = weak.lock(); self && self->timer_) {
            self->timer_->stop();
            self->timer_->deleteLater();
            self->timer_ = nullptr;
        }
    };
    if (platform::MainQueue::isMainThread()) {
        stopTimer();
    } else {
        // The timer belongs to the main thread and has to be stopped and deleted there. If this
        // object is gone by then the block does nothing, as the destructor has already handed the
        // timer over for deletion.
        platform::MainQueue::async(stopTimer);
    }
    {
        RecursiveLockGuard guard(lock_);
        timePassed_ = 0;
    }
    postTimerUpdate(0);
}

void VideoFileOutput::postTimerUpdate(double seconds) { post(NotificationName::timerUpdate, seconds); }

} // namespace ov
