#pragma once

#include "capture/FFmpegHelper.h"
#include "platform/store/CoreDataDefault.h"

#include <filesystem>
#include <optional>

namespace ov {

// The join of one stored recording into its local copy: the recording's folder and its chunk
// records (by number) come from the store, the copy goes to "<movies>/Orbel Video", and the
// recording learns the copy's location (`concatenatedVideoURL`) only when the join was verified.
// A failed join leaves the stored location and the chunks as they were.
class LocalCopyJoin final {
public:
    // What the join of that recording needs; none when the recording is not stored.
    static std::optional<JoinRequest> joinRequest(platform::CoreDataDefault& store, platform::ObjectID configuration,
                                                  const std::filesystem::path& moviesFolder);
    // Stores the location of a verified copy; false when nothing was stored. A recording whose
    // processing has finished too is then forgotten (`forgetWhenDone`).
    static bool storeResult(platform::CoreDataDefault& store, platform::ObjectID configuration,
                            const JoinResult& result);
    // The recording's row goes once nothing is left to do for it: the back end has finished
    // processing it and its verified local copy is stored. Until then the row is what makes the
    // next start join the chunks (or finish the upload). True when it went.
    static bool forgetWhenDone(platform::CoreDataDefault& store, platform::ObjectID configuration);
    // Queues the join on `helper`'s processing queue and returns at once. The completion runs
    // once on that queue, after the location has been stored, with the result (a recording that
    // is not stored fails as nothing to join).
    static void mergeChunksAsync(platform::CoreDataDefault& store, platform::ObjectID configuration,
                                 std::filesystem::path moviesFolder, FFmpegHelper::Completion completion,
                                 FFmpegHelper& helper = FFmpegHelper::shared());
};

} // namespace ov
