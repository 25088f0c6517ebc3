#pragma once

#include "capture/QueuedMovieWriter.h"
#include "platform/media/MediaError.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

namespace ov {

// The next chunk's file, made ready on a thread of its own while the chunk before it is written:
// a file an earlier recording left under its name removed, its muxer made with the recording's
// tracks (sound first), the file created with its header, and its crash journal beside it. The
// switch then only takes it (a lock and a swap) and names the file after it, which the same
// thread begins to make ready at once: the writer's queue never waits on the disk, nor on
// handing work to another queue. A file made ready and never taken (the recording stopped,
// cancelled or failed first) is deleted with its journal.
class ChunkPreparer final {
public:
    ChunkPreparer() = default;
    // Ends the thread and deletes a file made ready and not taken.
    ~ChunkPreparer();
    ChunkPreparer(const ChunkPreparer&) = delete;
    ChunkPreparer& operator=(const ChunkPreparer&) = delete;

    // Starts making `url` ready with the recording's inputs, unless a file is being made ready
    // or waits to be taken.
    void prepare(std::filesystem::path url, platform::AssetWriterInputRef audio, platform::AssetWriterInputRef video);
    // The file made ready, if it is; never waits. With `following`, that file is made ready next
    // (with the inputs of the last prepare).
    std::optional<QueuedMovieWriter> take(std::optional<std::filesystem::path> following = std::nullopt);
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
    struct Request {
        std::filesystem::path url;
        platform::AssetWriterInputRef audio;
        platform::AssetWriterInputRef video;
    };
    // With mutex_ held: hands `request` to the thread (starting it the first time).
    void request(Request request);
    void run();
    // Makes the file; its outcome is applied under mutex_.
    void make(const Request& request);

    mutable std::mutex mutex_;
    std::condition_variable wake_;    // the thread: a request, or the end
    std::condition_variable settled_; // discard: the attempt under way has ended
    State state_ = State::idle;
    std::optional<Request> pending_; // for the thread to take
    std::optional<QueuedMovieWriter> ready_;
    Failure failure_; // while failed
    platform::AssetWriterInputRef audio_;
    platform::AssetWriterInputRef video_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ov
