/*
 * Carries a recording's join between the store and FFmpegHelper. The stored row and chunk records
 * are turned into a JoinRequest on the calling thread, the join runs on the helper's queue, and
 * its outcome is written back from there. A successful write-back then checks whether the row
 * itself can go, so storing the location has to come before that check.
 */
#include "capture/LocalCopyJoin.h"

#include "platform/Log.h"

#include <string_view>

namespace ov {

namespace {

// A stored chunk location: a path, or a "file://" URL of one.
std::optional<std::filesystem::path> chunkPath(const std::string& fileURL) {
    constexpr std::string_view scheme = "file://";
    std::string_view text = fileURL;
    if (text.starts_with(scheme)) {
        text.remove_prefix(scheme.size());
    }
    if (text.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(std::string(text));
}

} // namespace

std::optional<JoinRequest> LocalCopyJoin::joinRequest(platform::CoreDataDefault& store,
                                                      platform::ObjectID configuration,
                                                      const std::filesystem::path& moviesFolder) {
    auto row = store.recordConfiguration(configuration);
    if (!row) {
        return std::nullopt;
    }
    JoinRequest request;
    request.moviesFolder = moviesFolder;
    // An empty folder string is treated like a missing one, because an empty path would otherwise
    // count as a folder that is set.
    if (row->fileDirectory && !row->fileDirectory->empty()) {
        request.fileDirectory = std::filesystem::path(*row->fileDirectory);
    }
    std::vector<JoinChunk> chunks;
    for (const auto& chunk : store.videoChunks(configuration)) {
        chunks.push_back(JoinChunk{chunkPath(chunk.fileURL), chunk.fileOffset, std::nullopt});
    }
    request.videoChunks = FFmpegHelper::orderedChunks(std::move(chunks));
    return request;
}

bool LocalCopyJoin::storeResult(platform::CoreDataDefault& store, platform::ObjectID configuration,
                                const JoinResult& result) {
    if (!result.succeeded() || !result.concatenatedVideoURL) {
        return false;
    }
    // Read afresh, since the row may have been removed while the join was queued or running.
    auto row = store.recordConfiguration(configuration);
    if (!row) {
        return false;
    }
    row->concatenatedVideoURL = result.concatenatedVideoURL->string();
    if (!store.update(*row)) {
        return false;
    }
    forgetWhenDone(store, configuration);
    return true;
}

bool LocalCopyJoin::forgetWhenDone(platform::CoreDataDefault& store, platform::ObjectID configuration) {
    // Each lookup needs the one before it, so a missing video or upload status keeps the row.
    const auto row = store.recordConfiguration(configuration);
    const auto video = row ? store.s3VideoOf(configuration) : std::nullopt;
    const auto status = video ? store.uploadStatusOf(video->objectID) : std::nullopt;
    if (!row || !row->concatenatedVideoURL || !status || !status->isCompressFinished) {
        return false;
    }
    // The save runs only after a successful removal, and the comma makes the result true whatever
    // the save does.
    return store.remove(platform::StoreEntity::recordConfiguration, configuration) && (store.saveChangesToDB(), true);
}

void LocalCopyJoin::mergeChunksAsync(platform::CoreDataDefault& store, platform::ObjectID configuration,
                                     std::filesystem::path moviesFolder, FFmpegHelper::Completion completion,
                                     FFmpegHelper& helper) {
    auto request = joinRequest(store, configuration, moviesFolder);
    if (!request) {
        // Queued like a join, so the completion always arrives on the processing queue.
        request = JoinRequest{std::nullopt, std::nullopt, std::move(moviesFolder)};
    }
    // The queued job holds the store by reference, so the store must outlive it.
    helper.enqueueMerge(
        std::move(*request), [&store, configuration, completion = std::move(completion)](const JoinResult& result) {
            if (result.succeeded()) {
                storeResult(store, configuration, result);
            } else {
                platform::log(platform::LogLevel::error, "local copy", "the join failed: " + result.message);
            }
            if (completion) {
                completion(result);
            }
        });
}

} // namespace ov
