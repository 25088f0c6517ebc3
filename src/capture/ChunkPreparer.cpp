/*
 * Runs a one-slot hand-over between the recording's writer and a worker thread, with state_
 * guarded by mutex_ telling which side may act. prepare or take leaves a request in pending_, run
 * picks it up, and make does the disk work unlocked before publishing either ready_ or failure_.
 * take empties the slot and can refill it in the same locked step, so one chunk after another is
 * made without another prepare. discard and the destructor wait for a running attempt, since make
 * is never interrupted.
 */
#include "capture/ChunkPreparer.h"

#include "capture/MovieWriter.h"

#include "platform/Log.h"

namespace ov {

using platform::AssetWriter;
using platform::AssetWriterInputRef;
using platform::MediaError;

ChunkPreparer::~ChunkPreparer() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        pending_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join(); // after the attempt under way
    }
    // make does not look at stopping_, so an attempt that was running may still have ended as
    // ready; only after the join is its file sure to be found here.
    discard();
}

void ChunkPreparer::prepare(std::filesystem::path url, AssetWriterInputRef audio, AssetWriterInputRef video) {
    std::lock_guard lock(mutex_);
    // After a failure the state is failed, which passes this test, so calling prepare again is how
    // an attempt is retried.
    if (state_ == State::preparing || state_ == State::ready || stopping_) {
        return;
    }
    audio_ = audio;
    video_ = video;
    request(Request{std::move(url), std::move(audio), std::move(video)});
}

void ChunkPreparer::request(Request request) {
    state_ = State::preparing;
    pending_ = std::move(request);
    if (!thread_.joinable()) {
        thread_ = std::thread([this] { run(); });
    }
    wake_.notify_one();
}

void ChunkPreparer::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || pending_; });
        if (stopping_) {
            // The destructor may have withdrawn a request not yet begun, leaving the state at
            // preparing; without this reset its discard would wait forever.
            if (state_ == State::preparing) {
                state_ = State::idle;
            }
            settled_.notify_all();
            return;
        }
        const Request next = std::move(*pending_);
        // Moving the value out leaves the optional engaged, and the wait above would take it for a
        // new request.
        pending_.reset();
        // The disk work runs unlocked, so take and failure can answer meanwhile.
        lock.unlock();
        make(next);
        lock.lock();
        settled_.notify_all();
    }
}

void ChunkPreparer::make(const Request& request) {
    const auto& url = request.url;
    std::error_code ignored;
    std::filesystem::remove(url, ignored); // a file left by an earlier recording
    std::optional<MediaError> error;
    QueuedMovieWriter record;
    record.status = MovieWriterStatus::idle();
    if (auto writer = AssetWriter::make(url); !writer) {
        error = *writer.error();
    } else {
        record.assetWriter = std::move(*writer);
        for (const auto& input : {request.audio, request.video}) { // the audio track goes before the video track
            if (input && record.assetWriter->canAdd(input)) {
                record.assetWriter->add(input);
            } else if (input) {
                // The loop goes on after a refused input, but the error keeps startWriting from
                // being called.
                error = MovieWriter::makeError();
            }
        }
        if (!error && !record.assetWriter->startWriting()) {
            error = record.assetWriter->error().value_or(MediaError{});
        }
    }
    if (error) {
        platform::log(platform::LogLevel::warning, "movie writer",
                      "next chunk " + url.filename().string() + " not prepared: " + error->failureReason);
        if (record.assetWriter) {
            record.assetWriter->cancelWriting(); // whatever it made goes
        }
        // Looked up before locking, so a slow disk cannot hold up a caller of take.
        const bool folderMissing = !std::filesystem::is_directory(url.parent_path(), ignored);
        std::lock_guard lock(mutex_);
        state_ = State::failed;
        failure_ = {std::move(*error), folderMissing, std::chrono::steady_clock::now()};
        return;
    }
    record.audioWriterInput = request.audio;
    record.videoWriterInput = request.video;
    std::optional<QueuedMovieWriter> unused;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::preparing) {
            ready_ = std::move(record);
            state_ = State::ready;
        } else {
            unused = std::move(record); // discarded while it was made
        }
    }
    if (unused && unused->assetWriter) {
        unused->assetWriter->cancelWriting();
    }
}

std::optional<QueuedMovieWriter> ChunkPreparer::take(std::optional<std::filesystem::path> following) {
    std::lock_guard lock(mutex_);
    if (state_ != State::ready) {
        return std::nullopt;
    }
    auto record = std::move(ready_);
    ready_.reset();
    state_ = State::idle;
    if (following && !stopping_) {
        // Taking chunk 2 with chunk 3 as `following` returns chunk 2 and leaves the state at
        // preparing for chunk 3.
        request(Request{std::move(*following), audio_, video_});
    }
    return record;
}

std::optional<ChunkPreparer::Failure> ChunkPreparer::failure() const {
    std::lock_guard lock(mutex_);
    if (state_ != State::failed) return std::nullopt;
    return failure_;
}

void ChunkPreparer::discard() {
    std::optional<QueuedMovieWriter> unused;
    {
        std::unique_lock lock(mutex_);
        // The state must leave preparing here, because with pending_ empty the thread stays asleep
        // and nothing would end the wait below.
        if (pending_) { // not begun yet: it never will be
            pending_.reset();
            state_ = State::idle;
        }
        settled_.wait(lock, [&] { return state_ != State::preparing; });
        unused = std::move(ready_);
        ready_.reset();
        if (state_ == State::ready) {
            state_ = State::idle;
        }
    }
    if (unused && unused->assetWriter) {
        unused->assetWriter->cancelWriting(); // closes and deletes the file and its journal
    }
}

} // namespace ov
