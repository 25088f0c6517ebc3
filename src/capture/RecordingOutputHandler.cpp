#include "capture/RecordingOutputHandler.h"

#include "capture/MovieWriter.h"
#include "capture/RecordingManager.h"
#include "foundation/NotificationNames.h"
#include "platform/Log.h"
#include "platform/media/MovieFile.h"
#include "platform/media/MovieJournal.h"
#include "platform/system/PrivateFiles.h"

#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>

namespace ov {

namespace {

// A dimension truncated toward zero as a signed 16-bit value (sizes are at most a display's).
std::int16_t dimension(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    double t = std::trunc(value);
    t = std::fmax(std::fmin(t, std::numeric_limits<std::int16_t>::max()), std::numeric_limits<std::int16_t>::min());
    return static_cast<std::int16_t>(t);
}

} // namespace

RecordingOutputHandler::RecordingOutputHandler(std::weak_ptr<RecordingManager> manager, std::uint64_t id,
                                               std::optional<platform::RecordConfiguration> configuration,
                                               std::filesystem::path folder)
    : manager_(std::move(manager)), id_(id), configuration_(std::move(configuration)), folder_(std::move(folder)) {}

void RecordingOutputHandler::updateVideoDimensions(double width, double height) {
    if (auto manager = manager_.lock()) {
        manager->updateConfiguration(configurationID(), [width, height](platform::RecordConfiguration& row) {
            row.width = dimension(width);
            row.height = dimension(height);
        });
    }
}

void RecordingOutputHandler::markStopped() {
    std::vector<std::filesystem::path> finished;
    {
        std::lock_guard lock(mutex);
        stopped = true;
        if (!failure || lastChunkHanded) {
            return;
        }
        lastChunkHanded = true;
        finished = chunks;
    }
    endWithChunks(finished);
}

void RecordingOutputHandler::recordingDidFail(const platform::MediaError& error) {
    std::vector<std::filesystem::path> finished;
    bool first = false;
    bool endsRecording = false;
    {
        std::lock_guard lock(mutex);
        first = !failure;
        if (first) {
            failure = error;
        }
        endsRecording = stopped && !lastChunkHanded;
        if (endsRecording) {
            lastChunkHanded = true;
            finished = chunks;
        }
    }
    if (endsRecording) {
        endWithChunks(finished);
    }
    if (!first) {
        platform::log(platform::LogLevel::warning, "recording",
                      "a further failure of a failed recording: " + error.failureReason);
        return;
    }
    if (endsRecording && !finished.empty() && error.domain == MovieWriter::errorDomain &&
        error.code == MovieWriter::emptyRecordingErrorCode) {
        // A stop right after a new chunk began: the recording itself is whole.
        platform::log(platform::LogLevel::info, "recording",
                      "the last chunk was empty; the recording ends with chunk " + std::to_string(finished.size()));
        return;
    }
    post(NotificationName::recordingError, error, {{recordingUserInfoKey, std::to_string(id_)}});
}

void RecordingOutputHandler::recordingHasNoSound(const std::string& reason) {
    if (auto manager = manager_.lock()) {
        manager->recordingHasNoSound(*this, reason);
    }
}

void RecordingOutputHandler::recordingLeftOutVideoFrames(std::uint64_t count) {
    {
        std::lock_guard lock(mutex);
        leftOutVideoFrames = count;
    }
    platform::log(platform::LogLevel::warning, "recording",
                  "recording " + std::to_string(id_) + ": " + std::to_string(count) +
                      " video frames left out, the machine could not keep up (the sound is whole)");
}

void RecordingOutputHandler::recordingDidFinish(const std::filesystem::path& url) {
    {
        std::lock_guard lock(mutex);
        chunks.push_back(url);
        lastChunkHanded = true;
    }
    handToUploader(url, true);
}

void RecordingOutputHandler::chunkDidFinish(const std::filesystem::path& url, bool isLast) {
    std::vector<std::filesystem::path> finished;
    {
        std::lock_guard lock(mutex);
        if (lastChunkHanded) {
            // Its upload and join were ended already; the file stays in the folder.
            platform::log(platform::LogLevel::warning, "recording",
                          "chunk " + url.filename().string() + " came after the recording ended");
            return;
        }
        chunks.push_back(url);
        finished = chunks;
        lastChunkHanded = isLast;
    }
    handToUploader(url, isLast);
    if (isLast) {
        startJoin(finished);
    }
}

std::optional<std::filesystem::path> RecordingOutputHandler::recoverChunkInProgress(std::size_t finished) {
    // The failed file is the one after the finished ones (the writer reports a failure behind
    // the closes under way), and it is closed. A later one may still be written: left alone.
    const auto file = folder_ / MovieWriter::chunkFileName(static_cast<int>(finished) + 1);
    std::error_code error;
    if (!std::filesystem::exists(platform::MovieJournal::pathFor(file), error)) {
        return std::nullopt;
    }
    // Without its index the file plays nowhere, and its journal holds the same packets: it goes
    // first, which also makes room for the recovered file on the disk that filled.
    if (!platform::inspectMovieFile(file).ok()) {
        std::filesystem::remove(file, error);
    }
    const auto result = platform::recoverMovieJournal(file);
    if (!result.isSuccess()) {
        platform::log(platform::LogLevel::warning, "recording",
                      "the chunk being written, " + file.filename().string() +
                          ", cannot be recovered: " + result.error()->failureReason);
        std::lock_guard lock(mutex);
        chunkInProgressLost = true;
        return std::nullopt;
    }
    std::ostringstream seconds;
    seconds << std::fixed << std::setprecision(2) << result->seconds;
    platform::log(platform::LogLevel::info, "recording",
                  "recovered " + seconds.str() + " s of " + file.filename().string() + ", the chunk being written");
    return file;
}

void RecordingOutputHandler::endWithChunks(std::vector<std::filesystem::path> finished) {
    bool failed = false;
    {
        std::lock_guard lock(mutex);
        failed = failure.has_value();
    }
    if (failed) {
        if (const auto recovered = recoverChunkInProgress(finished.size())) {
            {
                std::lock_guard lock(mutex);
                chunks.push_back(*recovered);
            }
            finished.push_back(*recovered);
            handToUploader(*recovered, false);
        }
    }
    if (auto manager = manager_.lock(); manager && manager->env_.uploadManager) {
        manager->env_.uploadManager->finishChunksOf(configurationID());
    }
    if (!finished.empty()) {
        startJoin(finished);
    }
}

void RecordingOutputHandler::startJoin(const std::vector<std::filesystem::path>& finished) {
    auto manager = manager_.lock();
    // While the application quits nothing is joined: the next start joins the recording once
    // its upload has finished.
    if (!manager || manager->isTerminating()) {
        return;
    }
    // The join is given the chunks this recording finished, in order, so it does not depend
    // on the uploader having stored them (there may be no uploader at all).
    JoinRequest request;
    request.fileDirectory = folder_;
    std::vector<JoinChunk> joinChunks;
    for (std::size_t i = 0; i < finished.size(); ++i) {
        joinChunks.push_back(JoinChunk{finished[i], static_cast<std::int16_t>(i + 1), std::nullopt});
    }
    request.videoChunks = std::move(joinChunks);
    request.moviesFolder = manager->localCopyFolder().parent_path();
    std::weak_ptr<RecordingManager> weakManager = manager;
    auto self = shared_from_this();
    manager->join(std::move(request), [weakManager, self](const JoinResult& result) {
        if (auto strong = weakManager.lock()) {
            strong->deleteLocalFilesIfUploaded(self, result);
        }
    });
}

void RecordingOutputHandler::handToUploader(const std::filesystem::path& url, bool isLast) {
    auto manager = manager_.lock();
    // The writer makes files with the usual mode; a finished chunk is the user's alone (its
    // folder already is).
    platform::makePrivate(url);
    if (!manager || !manager->env_.uploadManager) {
        return;
    }
    // Only the uploader of this recording takes its chunks, also once a newer recording is armed.
    if (!configuration_ || !manager->env_.uploadManager->addVideoChunkOf(configuration_->objectID, url, isLast)) {
        platform::log(platform::LogLevel::warning, "recording",
                      "chunk " + url.filename().string() + " not uploaded: its upload is gone");
    }
}

} // namespace ov
