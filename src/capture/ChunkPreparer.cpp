#include "capture/ChunkPreparer.h"

#include "capture/MovieWriter.h"

#include "platform/Log.h"

namespace ov {

using platform::AssetWriter;
using platform::AssetWriterInputRef;
using platform::MediaError;

ChunkPreparer::~ChunkPreparer() { discard(); }

void ChunkPreparer::prepare(std::filesystem::path url, AssetWriterInputRef audio, AssetWriterInputRef video) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->state == State::preparing || shared_->state == State::ready) {
            return;
        }
        shared_->state = State::preparing;
    }
    queue_.async([shared = shared_, url = std::move(url), audio = std::move(audio), video = std::move(video)] {
        make(*shared, url, audio, video);
    });
}

void ChunkPreparer::make(Shared& shared, const std::filesystem::path& url, const AssetWriterInputRef& audio,
                         const AssetWriterInputRef& video) {
    std::error_code ignored;
    std::filesystem::remove(url, ignored); // a file left by an earlier recording
    std::optional<MediaError> error;
    QueuedMovieWriter record;
    record.status = MovieWriterStatus::idle();
    if (auto writer = AssetWriter::make(url); !writer) {
        error = *writer.error();
    } else {
        record.assetWriter = std::move(*writer);
        for (const auto& input : {audio, video}) { // the audio track goes before the video track
            if (input && record.assetWriter->canAdd(input)) {
                record.assetWriter->add(input);
            } else if (input) {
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
        const bool folderMissing = !std::filesystem::is_directory(url.parent_path(), ignored);
        std::lock_guard lock(shared.mutex);
        shared.state = State::failed;
        shared.failure = {std::move(*error), folderMissing, std::chrono::steady_clock::now()};
        return;
    }
    record.audioWriterInput = audio;
    record.videoWriterInput = video;
    std::lock_guard lock(shared.mutex);
    shared.ready = std::move(record);
    shared.state = State::ready;
}

std::optional<QueuedMovieWriter> ChunkPreparer::take() {
    std::lock_guard lock(shared_->mutex);
    if (shared_->state != State::ready) {
        return std::nullopt;
    }
    shared_->state = State::idle;
    auto record = std::move(shared_->ready);
    shared_->ready.reset();
    return record;
}

std::optional<ChunkPreparer::Failure> ChunkPreparer::failure() const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->state != State::failed) return std::nullopt;
    return shared_->failure;
}

void ChunkPreparer::discard() {
    queue_.sync([shared = shared_] {
        std::optional<QueuedMovieWriter> unused;
        {
            std::lock_guard lock(shared->mutex);
            unused = std::move(shared->ready);
            shared->ready.reset();
            if (shared->state == State::ready) {
                shared->state = State::idle;
            }
        }
        if (unused && unused->assetWriter) {
            unused->assetWriter->cancelWriting(); // closes and deletes the file and its journal
        }
    });
}

} // namespace ov
