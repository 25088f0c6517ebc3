#pragma once

#include "capture/QueuedMovieWriter.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/media/MediaError.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace ov {

// The next chunk's file, made ready on a queue of its own while the chunk before it is written:
// a file an earlier recording left under its name removed, its muxer made with the recording's
// tracks (sound first), the file created with its header, and its crash journal beside it. The
// switch then only takes it, so the writer's queue never waits on the disk. A file made ready
// and never taken (the recording stopped, cancelled or failed first) is deleted with its journal.
class ChunkPreparer final {
public:
    ChunkPreparer() = default;
    // Deletes a file made ready and not taken.
    ~ChunkPreparer();
    ChunkPreparer(const ChunkPreparer&) = delete;
    ChunkPreparer& operator=(const ChunkPreparer&) = delete;

    // Starts making `url` ready with the recording's inputs, unless a file is being made ready
    // or waits to be taken.
    void prepare(std::filesystem::path url, platform::AssetWriterInputRef audio, platform::AssetWriterInputRef video);
    // The file made ready, if it is; never waits.
    std::optional<QueuedMovieWriter> take();
    // How the last attempt failed, while no other is under way or ready.
    struct Failure {
        platform::MediaError error;
        bool folderMissing = false; // the recording's folder was gone
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Failure> failure() const;
    // Deletes a file made ready and not taken, after an attempt under way has ended.
    void discard();

private:
    enum class State { idle, preparing, ready, failed };
    struct Shared {
        mutable std::mutex mutex;
        State state = State::idle;
        std::optional<QueuedMovieWriter> ready;
        Failure failure; // while failed
    };
    static void make(Shared& shared, const std::filesystem::path& url, const platform::AssetWriterInputRef& audio,
                     const platform::AssetWriterInputRef& video);

    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    platform::SerialQueue queue_{"com.tamsel.orbelVideo.mac.movieWriter.nextChunk"};
};

} // namespace ov
