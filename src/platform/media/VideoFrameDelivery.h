#pragma once

#include "platform/dispatch/SerialQueue.h"
#include "platform/media/VideoFrameConverter.h"

#include <QImage>
#include <QSize>
#include <QVideoFrame>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QObject;

namespace ov::platform {

// Carries the pictures of a playing video from the decoder to the view that shows them, without
// ever queueing frames: the decoder's thread offers each frame (a newer one replaces a frame not
// yet converted), a worker thread of its own converts the newest one once, at the size the view
// shows it, and the main thread receives the newest picture with at most one delivery waiting
// in its event queue (a newer picture replaces one not yet taken). A slow main thread therefore
// sees fewer pictures, never a backlog, and holds at most a few pictures in memory.
class VideoFrameDelivery final : public std::enable_shared_from_this<VideoFrameDelivery> {
    struct Private {};

public:
    // Called on the main thread with each picture taken (null when the picture was cleared).
    using Deliver = std::function<void(const QImage&)>;

    // Pictures go to `receiver` (a main-thread object) through `deliver` until `detach`.
    static std::shared_ptr<VideoFrameDelivery> make(QObject* receiver, Deliver deliver);
    VideoFrameDelivery(Private, QObject* receiver, Deliver deliver);

    // Any thread: the decoder's newest frame. An invalid frame clears the picture.
    void offer(const QVideoFrame& frame);
    // Main thread: the size pictures are fitted into (device pixels). The last frame is
    // converted again for a new size, so a paused picture follows the view.
    void setBounds(QSize bounds);
    // Main thread, before the receiver goes: nothing more is delivered.
    void detach();

    struct Counts {
        std::uint64_t received = 0;  // frames the decoder offered
        std::uint64_t converted = 0; // pictures made
        std::uint64_t delivered = 0; // pictures the receiver took
    };
    Counts counts() const;
    // No frame waits to be converted and no conversion runs (a picture may wait to be taken).
    bool isIdle() const;

private:
    void convertNewest();
    void takeReady();

    mutable std::mutex mutex_;
    QObject* receiver_ = nullptr; // cleared by detach, under the mutex
    Deliver deliver_;
    QVideoFrame pending_; // the newest frame not yet converted
    bool hasPending_ = false;
    QVideoFrame last_; // the frame shown last, converted again when the size changes
    QSize bounds_;
    bool converting_ = false; // a conversion task is queued or running
    QImage ready_;            // the newest picture not yet taken
    bool hasReady_ = false;
    bool deliveryPosted_ = false; // a delivery waits in the main thread's queue
    Counts counts_;
    VideoFrameConverter converter_;                     // used on the worker only
    SerialQueue queue_{"org.orbelvideo.player.frames"}; // last: finishes before the rest goes
};

} // namespace ov::platform
