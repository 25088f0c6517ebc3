#include "platform/media/VideoFrameDelivery.h"

#include <QMetaObject>
#include <QObject>

namespace ov::platform {

std::shared_ptr<VideoFrameDelivery> VideoFrameDelivery::make(QObject* receiver, Deliver deliver) {
    return std::make_shared<VideoFrameDelivery>(Private{}, receiver, std::move(deliver));
}

VideoFrameDelivery::VideoFrameDelivery(Private, QObject* receiver, Deliver deliver)
    : receiver_(receiver), deliver_(std::move(deliver)) {}

void VideoFrameDelivery::offer(const QVideoFrame& frame) {
    std::lock_guard lock(mutex_);
    if (frame.isValid()) ++counts_.received;
    pending_ = frame; // a frame not converted yet is simply replaced
    hasPending_ = true;
    if (converting_) return;
    converting_ = true;
    queue_.async([self = shared_from_this()] { self->convertNewest(); });
}

void VideoFrameDelivery::setBounds(QSize bounds) {
    std::lock_guard lock(mutex_);
    if (bounds == bounds_) return;
    bounds_ = bounds;
    if (hasPending_ || !last_.isValid()) return; // the next frame comes at the new size anyway
    pending_ = last_;
    hasPending_ = true;
    if (converting_) return;
    converting_ = true;
    queue_.async([self = shared_from_this()] { self->convertNewest(); });
}

void VideoFrameDelivery::detach() {
    std::lock_guard lock(mutex_);
    receiver_ = nullptr;
}

VideoFrameDelivery::Counts VideoFrameDelivery::counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
}

bool VideoFrameDelivery::isIdle() const {
    std::lock_guard lock(mutex_);
    return !converting_;
}

// On the worker: converts the newest frame until none is waiting.
void VideoFrameDelivery::convertNewest() {
    for (;;) {
        QVideoFrame frame;
        QSize bounds;
        {
            std::lock_guard lock(mutex_);
            if (!hasPending_ || !receiver_) {
                converting_ = false;
                return;
            }
            frame = std::move(pending_);
            pending_ = QVideoFrame();
            hasPending_ = false;
            last_ = frame;
            bounds = bounds_;
        }
        // Outside the lock: the decoder keeps offering while this runs.
        QImage picture = converter_.convert(frame, bounds);
        if (frame.isValid() && picture.isNull()) continue; // nothing to show at this size
        std::lock_guard lock(mutex_);
        if (!picture.isNull()) ++counts_.converted;
        ready_ = std::move(picture); // replaces a picture the main thread has not taken
        hasReady_ = true;
        if (deliveryPosted_ || !receiver_) continue;
        deliveryPosted_ = true;
        std::weak_ptr<VideoFrameDelivery> weak = weak_from_this();
        QMetaObject::invokeMethod(
            receiver_,
            [weak] {
                if (auto self = weak.lock()) self->takeReady();
            },
            Qt::QueuedConnection);
    }
}

// On the main thread: the one waiting delivery hands over the newest picture.
void VideoFrameDelivery::takeReady() {
    QImage picture;
    {
        std::lock_guard lock(mutex_);
        deliveryPosted_ = false;
        if (!hasReady_ || !receiver_) return;
        picture = std::move(ready_);
        ready_ = QImage();
        hasReady_ = false;
        ++counts_.delivered;
    }
    if (deliver_) deliver_(picture);
}

} // namespace ov::platform
