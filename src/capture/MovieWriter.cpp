#include "capture/MovieWriter.h"

#include "capture/OutputSize.h"

#include "platform/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ov {

using platform::AssetWriter;
using platform::AssetWriterInput;
using platform::AssetWriterInputRef;
using platform::AssetWriterRef;
using platform::MediaError;
using platform::MediaType;
using platform::RecursiveLockGuard;

std::shared_ptr<MovieWriter> MovieWriter::make(std::filesystem::path folderURL,
                                               std::weak_ptr<MovieWriterDelegate> delegate) {
    return std::shared_ptr<MovieWriter>(new MovieWriter(std::move(folderURL), std::move(delegate)));
}

MovieWriter::MovieWriter(std::filesystem::path folderURL, std::weak_ptr<MovieWriterDelegate> delegate)
    : folderURL_(std::move(folderURL)), delegate_(std::move(delegate)) {}

MovieWriter::~MovieWriter() { discardUnstartedFile(); }

bool MovieWriter::discardUnstartedFile() {
    // The first file is opened ahead of the first frame; one that never got it goes, with its
    // journal, and nothing is reported for it.
    if (sessionStarted_ || !currentAssetWriter_ || currentAssetWriter_->status() != AssetWriter::Status::writing) {
        return false;
    }
    currentAssetWriter_->cancelWriting();
    return true;
}

MovieWriter::Status MovieWriter::status() const {
    RecursiveLockGuard guard(lock_);
    return status_;
}

bool MovieWriter::isRecording() const {
    RecursiveLockGuard guard(lock_);
    return isRecording_;
}

std::filesystem::path MovieWriter::chunkURL(int number) const { return folderURL_ / chunkFileName(number); }

std::string MovieWriter::chunkFileName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "captured-%.2i.mp4", number);
    return name;
}

MediaError MovieWriter::makeError() {
    return MediaError{errorDomain, 0, "Recording cannot be started", "Cannot setup asset writer input."};
}

MediaError MovieWriter::makeEmptyRecordingError() {
    return MediaError{errorDomain, emptyRecordingErrorCode, "Recording is empty",
                      "The recording stopped before any video or sound was written."};
}

bool MovieWriter::chunkingAllowed() const {
    auto delegate = delegate_.lock();
    return delegate && delegate->canAllowChunkedRecording();
}

bool MovieWriter::needsWriterSetup(bool isVideoEnabled, bool isAudioEnabled) const {
    RecursiveLockGuard guard(lock_);
    const bool videoReady = !isVideoEnabled || (videoFormatDescription && !currentVideoWriterInput_);
    const bool audioReady = !isAudioEnabled || (audioFormatDescription && !currentAudioWriterInput_);
    return !currentAssetWriter_ && !isRecording_ && videoReady && audioReady;
}

bool MovieWriter::canSwitchWriter() const {
    RecursiveLockGuard guard(lock_);
    if (status_.kind == Status::Kind::idle) {
        return true;
    }
    return isRecording_ && chunkingAllowed();
}

// ---- Settings

platform::AudioSettings MovieWriter::effectiveAudioSettings(platform::AudioSettings settings) {
    if (settings.empty()) { // mono AAC at 44.1 kHz, 64 kbit/s
        settings.numberOfChannels = 1;
        settings.encoderBitRate = 64000;
        settings.sampleRate = 44100;
    }
    settings.formatID = platform::audioFormatMPEG4AAC;
    return settings;
}

std::optional<platform::VideoSettings> MovieWriter::effectiveVideoSettings(const platform::FormatDescription& format,
                                                                           platform::VideoSettings settings) const {
    const int w = outputSize ? outputSize->first : format.width;
    const int h = outputSize ? outputSize->second : format.height;
    if (settings.empty()) {
        const double pixels = static_cast<double>(w) * h;
        const double bitsPerPixel = pixels < 640.0 * 480.0 ? 4.05 : 10.1;
        settings.averageBitRate = std::llround(pixels * bitsPerPixel);
        settings.expectedSourceFrameRate = 30;
        settings.maxKeyFrameInterval = 30;
        settings.codec = platform::videoCodecH264;
        settings.width = w;
        settings.height = h;
    } else if (!settings.hasValidVideoSettings()) {
        settings.width = w;
        settings.height = h;
    }
    auto delegate = delegate_.lock();
    const auto quality = delegate ? delegate->sessionQuality() : std::nullopt;
    if (quality || aspectRatio) {
        // The picture is fitted into the recording's size: with bars for a quality, cropped to
        // fill for a camera's shape.
        const auto size =
            outputSize ? *outputSize : OutputSize::of(format.width, format.height, quality, aspectRatio).encoded();
        settings.width = size.first;
        settings.height = size.second;
        settings.codec = platform::videoCodecH264;
        settings.scalingMode =
            quality ? platform::VideoScalingMode::resizeAspect : platform::VideoScalingMode::resizeAspectFill;
    }
    return settings;
}

// ---- Preparing writers

namespace {
// Adds an input to the writer, or gives the set-up error when it cannot be added.
AssetWriterInputRef addInput(const AssetWriterRef& writer, AssetWriterInputRef input, MediaError& error) {
    if (!input || !writer->canAdd(input)) {
        error = MovieWriter::makeError();
        return nullptr;
    }
    input->setExpectsMediaDataInRealTime(true);
    writer->add(input);
    return input;
}

// The set-up error for an encoder that could not be made; its cause goes to the log and the
// error's detail.
AssetWriterInputRef setUpFailed(MediaError& error, const MediaError& cause) {
    error = MovieWriter::makeError();
    error.detail = cause.failureReason;
    platform::log(platform::LogLevel::error, "movie writer",
                  error.failureReason + (cause.failureReason.empty() ? "" : " " + cause.failureReason));
    return nullptr;
}
} // namespace

AssetWriterInputRef MovieWriter::makeAudioInput(const AssetWriterRef& writer, MediaError& error) {
    if (!audioCompressionSettings) {
        return nullptr;
    }
    if (!audioFormatDescription) {
        error = makeError();
        return nullptr;
    }
    if (currentAudioWriterInput_) { // one encoder for the whole recording
        return addInput(writer, currentAudioWriterInput_, error);
    }
    const auto settings = effectiveAudioSettings(*audioCompressionSettings);
    if (!writer->canApply(settings)) {
        return setUpFailed(error, {});
    }
    auto input = AssetWriterInput::makeAudio(settings);
    if (!input) {
        return setUpFailed(error, *input.error());
    }
    return addInput(writer, std::move(*input), error);
}

AssetWriterInputRef MovieWriter::makeVideoInput(const AssetWriterRef& writer, MediaError& error) {
    if (!videoCompressionSettings) {
        return nullptr;
    }
    if (!videoFormatDescription) {
        error = makeError();
        return nullptr;
    }
    if (currentVideoWriterInput_) {
        return addInput(writer, currentVideoWriterInput_, error);
    }
    const auto settings = effectiveVideoSettings(*videoFormatDescription, *videoCompressionSettings);
    if (!settings || !writer->canApply(*settings)) {
        return setUpFailed(error, {});
    }
    auto input = AssetWriterInput::makeVideo(*settings);
    if (!input) {
        return setUpFailed(error, *input.error());
    }
    return addInput(writer, std::move(*input), error);
}

bool MovieWriter::prepareQueuedWriter(MediaError& error) {
    const auto url = chunkURL(chunkNumber_);
    std::error_code ignored;
    std::filesystem::remove(url, ignored); // a file left by an earlier recording
    QueuedMovieWriter record;
    record.status = Status::idle();
    auto writer = AssetWriter::make(url);
    if (!writer) {
        error = *writer.error();
        return false;
    }
    record.assetWriter = std::move(*writer);
    // The audio track goes before the video track.
    MediaError inputError;
    record.audioWriterInput = makeAudioInput(record.assetWriter, inputError);
    if (!inputError.domain.empty()) {
        error = inputError;
        return false;
    }
    record.videoWriterInput = makeVideoInput(record.assetWriter, inputError);
    if (!inputError.domain.empty()) {
        error = inputError;
        return false;
    }
    queuedMovieWriter_ = std::move(record);
    ++chunkNumber_;
    return true;
}

void MovieWriter::switchToQueuedWriter() {
    if (!canSwitchWriter()) {
        return;
    }
    if (!queuedMovieWriter_) {
        MediaError error;
        if (!prepareQueuedWriter(error)) {
            RecursiveLockGuard guard(lock_);
            setStatus(error);
            return;
        }
    }
    {
        std::lock_guard guard(currentMutex_); // read by pendingBufferCount from other threads
        currentAssetWriter_ = queuedMovieWriter_->assetWriter;
    }
    currentVideoWriterInput_ = queuedMovieWriter_->videoWriterInput;
    currentAudioWriterInput_ = queuedMovieWriter_->audioWriterInput;
    // The first file is created, its header and journal written, and the encoders' threads
    // started now, before the recording's first frame: that frame only starts the time line.
    if (!sessionStarted_ && currentAssetWriter_->status() == AssetWriter::Status::unknown) {
        if (!currentAssetWriter_->startWriting()) {
            failedWriter_ = currentAssetWriter_.get();
            RecursiveLockGuard guard(lock_);
            setStatus(currentAssetWriter_->error().value_or(makeError()));
            return;
        }
        currentAssetWriter_->startEncoding();
    }
    if (chunkingAllowed()) {
        ++currentChunkNumber_;
        queuedMovieWriter_.reset();
        prepareNextChunk();
    }
}

void MovieWriter::prepareNextChunk() {
    // Without video nothing starts a new chunk.
    if (!didFinishChunkedRecording && currentVideoWriterInput_ && chunkingAllowed()) {
        nextChunk_.prepare(chunkURL(chunkNumber_), currentAudioWriterInput_, currentVideoWriterInput_);
    }
}

std::optional<QueuedMovieWriter> MovieWriter::takeNextChunk() {
    // The file after it is made ready from here on, by the preparer's own thread.
    if (auto next = nextChunk_.take(chunkURL(chunkNumber_ + 1))) {
        ++chunkNumber_;
        return next;
    }
    if (const auto failure = nextChunk_.failure();
        failure && !failure->folderMissing &&
        std::chrono::steady_clock::now() - failure->at >= preparationRetryInterval) {
        prepareNextChunk(); // the current chunk takes the frames meanwhile
    }
    return std::nullopt;
}

// ---- Status

void MovieWriter::setStatus(const MediaError& error) {
    const bool causeInReason = error.failureReason.find(error.detail) != std::string::npos;
    platform::log(
        platform::LogLevel::error, "movie writer",
        error.localizedDescription + " " + error.failureReason + (causeInReason ? "" : " (" + error.detail + ")"));
    RecursiveLockGuard guard(lock_);
    status_ = Status{Status::Kind::failed, {}, false};
    // Reported behind every file closed before the failure, so that the delegate has all of them
    // when it hears that nothing more comes: after the closes already queued on the writer queue
    // (a rotation queues the close of the file it ends before it switches), then behind the
    // closes under way.
    std::weak_ptr<MovieWriter> weak = weak_from_this();
    writerQueue_.async([weak, error, s = status_] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        auto slot = std::make_shared<PendingClose>();
        slot->done = true;
        slot->apply = [weak, error, s] {
            if (auto writer = weak.lock()) {
                writer->delegateCallbackQueue_.async([weak, error, s] {
                    if (auto w = weak.lock()) {
                        if (auto delegate = w->delegate_.lock()) {
                            delegate->movieWriterDidFail(error);
                        }
                        w->statusDidChange(s);
                    }
                });
            }
        };
        {
            std::lock_guard closes(self->closesMutex_);
            self->pendingCloses_.push_back(slot);
        }
        self->applyCompletedCloses();
    });
}

void MovieWriter::setStatus(const Status& status) {
    RecursiveLockGuard guard(lock_);
    status_ = status;
    std::weak_ptr<MovieWriter> weak = weak_from_this();
    delegateCallbackQueue_.async([weak, status] {
        if (auto self = weak.lock()) {
            self->statusDidChange(status);
        }
    });
}

void MovieWriter::statusDidChange(const Status& status) {
    auto delegate = delegate_.lock();
    auto applyIdle = [this] {
        RecursiveLockGuard guard(lock_);
        setStatus(Status::idle());
    };
    auto setRecording = [this](bool value) {
        RecursiveLockGuard guard(lock_);
        isRecording_ = value;
    };
    switch (status.kind) {
    case Status::Kind::finished:
        if (delegate) {
            delegate->movieWriterDidFinish(status.url);
        }
        setRecording(false);
        applyIdle();
        break;
    case Status::Kind::chunked:
        if (delegate) {
            delegate->movieWriterDidFinishChunk(status.url, status.isLast);
        }
        // A chunk that closes after a failure or a cancel must not turn recording back on, so
        // only the last chunk changes the flag.
        if (status.isLast) {
            setRecording(false);
            applyIdle();
        }
        break;
    case Status::Kind::idle:
    case Status::Kind::preparingToRecord:
        setRecording(false);
        break;
    case Status::Kind::recording:
        // Recording before anyone is told: whoever hears of the start may hand over buffers at once.
        setRecording(true);
        if (delegate) {
            delegate->movieWriterDidStartRecording();
        }
        break;
    case Status::Kind::failed:
        setRecording(false);
        applyIdle();
        break;
    }
}

// ---- Appending

void MovieWriter::countDrop() {
    std::lock_guard guard(statisticsMutex_);
    ++statistics_.droppedBuffers;
}

void MovieWriter::append(const platform::SampleBufferRef& buffer, MediaType mediaType) {
    {
        RecursiveLockGuard guard(lock_);
        if (!isRecording_) {
            return;
        }
    }
    ++queuedAppends_;
    std::weak_ptr<MovieWriter> weak = weak_from_this();
    writerQueue_.async([weak, buffer, mediaType] {
        if (auto self = weak.lock()) {
            self->appendSampleBuffer(buffer, mediaType);
            --self->queuedAppends_;
        }
    });
}

void MovieWriter::appendSampleBuffer(const platform::SampleBufferRef& buffer, MediaType mediaType) {
    const bool isVideo = mediaType == MediaType::video;
    if (hasLimitReached_ && isVideo && currentAssetWriter_ && currentAssetWriter_.get() != failedWriter_) {
        // The switch: this frame begins the file made ready for it, and the old one is handed on.
        const auto began = std::chrono::steady_clock::now();
        const AssetWriter* before = currentAssetWriter_.get();
        if (rotateChunk(buffer->presentationTimeStamp())) {
            hasLimitReached_ = false;
        }
        if (currentAssetWriter_.get() != before) {
            const auto took = std::chrono::steady_clock::now() - began;
            std::lock_guard guard(statisticsMutex_);
            ++statistics_.chunkSwitches;
            statistics_.longestRotation =
                std::max(statistics_.longestRotation, std::chrono::duration_cast<std::chrono::nanoseconds>(took));
        }
    }
    AssetWriterRef writer = currentAssetWriter_;
    if (!writer || writer.get() == failedWriter_) {
        countDrop(); // no file, or its failure is already reported: buffers queued behind it go
        return;
    }
    auto applyWriterError = [&] {
        failedWriter_ = writer.get();
        nextChunk_.discard(); // no chunk follows a failed one
        RecursiveLockGuard guard(lock_);
        setStatus(writer->error().value_or(makeError()));
    };
    if (!sessionStarted_) {
        if (!isVideo && currentVideoWriterInput_) {
            countDrop(); // a file begins with a video frame
            return;
        }
        // The first file, opened ahead: its session's start begins the recording's time line.
        // (Every later file was made ready ahead and began at its switch.)
        if (writer->status() == AssetWriter::Status::unknown && !writer->startWriting()) {
            applyWriterError();
            return;
        }
        writer->startSession(buffer->presentationTimeStamp());
        sessionStarted_ = true;
    }
    if (writer->status() == AssetWriter::Status::failed) {
        applyWriterError();
        countDrop();
        return;
    }
    AssetWriterInputRef input = isVideo ? currentVideoWriterInput_ : currentAudioWriterInput_;
    if (input && isVideo) {
        const int backlog = input->backlog();
        std::lock_guard guard(statisticsMutex_);
        statistics_.deepestVideoBacklog = std::max(statistics_.deepestVideoBacklog, backlog);
        // The encoder or the conversion before it is behind.
        if (input->waitingForConversion() >= AssetWriterInput::conversionBacklogLimit ||
            videoDrops_.shouldDrop(backlog, input->videoBacklogLimit())) {
            ++statistics_.droppedBuffers;
            ++statistics_.droppedVideoFrames;
            return;
        }
    }
    if (!input || !input->isReadyForMoreMediaData()) {
        countDrop();
        return;
    }
    if (!input->append(buffer)) {
        applyWriterError();
        return;
    }
    if (chunkingAllowed() && writer->bytesWritten() >= chunkSize) {
        hasLimitReached_ = true;
    }
}

// ---- Closing

void MovieWriter::closeInOrder(AssetWriterRef writer, bool endsRecording,
                               std::function<void(const AssetWriterRef&)> done) {
    auto slot = std::make_shared<PendingClose>();
    {
        std::lock_guard closes(closesMutex_);
        pendingCloses_.push_back(slot);
    }
    if (endsRecording) {
        for (const auto& input : {currentVideoWriterInput_, currentAudioWriterInput_}) {
            if (input) {
                input->markAsFinished();
            }
        }
    }
    std::weak_ptr<MovieWriter> weak = weak_from_this();
    writer->finishWriting([weak, slot, writer, done = std::move(done)] {
        if (auto self = weak.lock()) {
            RecursiveLockGuard guard(self->lock_);
            slot->apply = [writer, done] { done(writer); };
            slot->done = true;
            self->applyCompletedCloses();
        }
    });
}

void MovieWriter::applyCompletedCloses() {
    RecursiveLockGuard guard(lock_);
    for (;;) {
        std::shared_ptr<PendingClose> slot;
        {
            // Its own lock: the switch queues a close without waiting for reports applied here.
            std::lock_guard closes(closesMutex_);
            if (pendingCloses_.empty() || !pendingCloses_.front()->done) {
                return;
            }
            slot = pendingCloses_.front();
            pendingCloses_.pop_front();
        }
        slot->apply();
    }
}

bool MovieWriter::rotateChunk(platform::MediaTime switchTime) {
    AssetWriterRef writer = currentAssetWriter_;
    const bool isLast = didFinishChunkedRecording;
    if (isLast) {
        nextChunk_.discard(); // made ready for a chunk that never comes
        discardUnstartedFile();
        finishChunkWriter(writer, true);
        return true;
    }
    if (auto next = takeNextChunk()) {
        {
            std::lock_guard guard(currentMutex_); // read by pendingBufferCount from other threads
            currentAssetWriter_ = next->assetWriter;
        }
        ++currentChunkNumber_;
        // The cut first, then the end of the file before it: its time line then ends at the cut.
        next->assetWriter->startSession(switchTime);
        finishChunkWriter(writer, false);
        return true;
    }
    const auto failure = nextChunk_.failure();
    if (!failure || !failure->folderMissing) {
        return false; // the current chunk goes on until the next file is ready
    }
    // The recording's folder is gone: no chunk can follow. The current one ends with everything
    // it took (it is reported first), then the failure.
    failedWriter_ = writer.get();
    finishChunkWriter(writer, false);
    RecursiveLockGuard guard(lock_);
    setStatus(failure->error);
    return true;
}

void MovieWriter::finishChunkWriter(AssetWriterRef writer, bool isLast) {
    if (!writer || writer->status() != AssetWriter::Status::writing) {
        RecursiveLockGuard guard(lock_);
        if (isLast) {
            // Nothing was written to the last chunk: the recording still has to end, and its
            // owner must not wait for a file that never comes.
            if (writer && writer->status() == AssetWriter::Status::failed) {
                setStatus(writer->error().value_or(makeError()));
            } else {
                setStatus(makeEmptyRecordingError());
            }
        } else {
            setStatus(Status::idle());
        }
        return;
    }
    closeInOrder(writer, isLast, [this, isLast](const AssetWriterRef& w) {
        if (w->status() == AssetWriter::Status::failed) {
            setStatus(w->error().value_or(makeError()));
        } else {
            durations_[w->outputURL()] = w->duration();
            setStatus(Status::chunked(w->outputURL(), isLast));
        }
    });
}

void MovieWriter::finishWriting() {
    std::weak_ptr<MovieWriter> weak = weak_from_this();
    writerQueue_.async([weak] {
        if (auto self = weak.lock()) {
            self->finishCurrentWriter();
        }
    });
}

void MovieWriter::finishCurrentWriter() {
    discardUnstartedFile();
    AssetWriterRef writer = currentAssetWriter_;
    if (!writer || writer->status() != AssetWriter::Status::writing) {
        RecursiveLockGuard guard(lock_);
        if (writer && writer->status() == AssetWriter::Status::failed) {
            setStatus(writer->error().value_or(makeError()));
        } else {
            setStatus(makeEmptyRecordingError()); // stopped before anything was written
        }
        return;
    }
    closeInOrder(writer, true, [this](const AssetWriterRef& w) {
        if (w->status() == AssetWriter::Status::failed) {
            setStatus(w->error().value_or(makeError()));
        } else {
            durations_[w->outputURL()] = w->duration();
            setStatus(Status::finished(w->outputURL()));
        }
    });
}

void MovieWriter::cancelWriting() {
    std::weak_ptr<MovieWriter> weak = weak_from_this();
    {
        RecursiveLockGuard guard(lock_);
        if (!isRecording_) {
            // Nothing to report; only the files opened ahead for a recording that never began go.
            writerQueue_.async([weak] {
                if (auto self = weak.lock(); self && self->discardUnstartedFile()) {
                    self->nextChunk_.discard();
                }
            });
            return;
        }
        setStatus(Status::idle());
    }
    writerQueue_.async([weak] {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (auto writer = self->currentAssetWriter_) {
            if (self->currentVideoWriterInput_) {
                self->currentVideoWriterInput_->markAsFinished();
            }
            if (self->currentAudioWriterInput_) {
                self->currentAudioWriterInput_->markAsFinished();
            }
            writer->cancelWriting();
        }
        self->nextChunk_.discard();
        RecursiveLockGuard guard(self->lock_);
        self->setStatus(Status::idle());
    });
}

// ---- Reading

std::optional<platform::MediaTime> MovieWriter::fileDuration(const std::filesystem::path& url) const {
    RecursiveLockGuard guard(lock_);
    auto it = durations_.find(url);
    if (it == durations_.end()) {
        return std::nullopt;
    }
    return it->second;
}

MovieWriter::Statistics MovieWriter::statistics() const {
    std::lock_guard guard(statisticsMutex_);
    return statistics_;
}

std::uint64_t MovieWriter::droppedVideoFrameCount() const {
    std::lock_guard guard(statisticsMutex_);
    return statistics_.droppedVideoFrames;
}

int MovieWriter::pendingBufferCount() const {
    int n = queuedAppends_.load();
    std::shared_ptr<AssetWriter> writer;
    {
        std::lock_guard guard(currentMutex_);
        writer = currentAssetWriter_;
    }
    return n + (writer ? writer->pendingBufferCount() : 0);
}

} // namespace ov
