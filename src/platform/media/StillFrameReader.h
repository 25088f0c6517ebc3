#pragma once

#include "platform/dispatch/SerialQueue.h"

#include <QVideoFrame>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov::platform {

// Decodes single pictures of a video (a local file or an http(s) address) at chosen times, on a
// worker thread of its own: the picture a player shows at that time, that is the last frame that
// starts at or before it (the first frame for a time before it). The address stays open between
// requests, so a time bar dragged over one video seeks within the open file. Requests coalesce: one
// decode runs at a time, and when it ends only the newest request waiting is decoded, so a quick
// run of requests always ends on the last one. Only the media layer's own FFmpeg calls are used:
// nothing plays and no sound is made.
class StillFrameReader final {
public:
    // Called on the worker with the picture (an invalid frame when it could not be read).
    using Done = std::function<void(const QVideoFrame& picture)>;

    // `timeLimit` bounds one request over the network (connecting and reading together).
    explicit StillFrameReader(std::chrono::milliseconds timeLimit = std::chrono::seconds(10));
    // Stops a decode that runs (a network read gives up at once) and waits for the worker.
    ~StillFrameReader();
    StillFrameReader(const StillFrameReader&) = delete;
    StillFrameReader& operator=(const StillFrameReader&) = delete;

    // Any thread: asks for the picture at `seconds` of `address` (a file:// or http(s) address);
    // it replaces a request not yet started, whose `done` is then never called.
    void request(std::string address, double seconds, Done done);
    // Any thread: forgets a request not yet started (a decode that runs finishes).
    void cancel();

    class Source;

private:
    struct Request {
        std::string address;
        double seconds = 0;
        Done done;
    };
    void drain();

    const std::chrono::milliseconds timeLimit_;
    std::mutex mutex_;
    std::optional<Request> waiting_; // the newest request not yet started
    bool draining_ = false;          // a task takes the waiting requests
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Source> source_;                    // the open address; used on the worker only
    SerialQueue queue_{"org.orbelvideo.player.stills"}; // last: finishes before the rest goes
};

} // namespace ov::platform
