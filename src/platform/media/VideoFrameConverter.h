#pragma once

#include <QImage>
#include <QSize>

#include <array>

class QVideoFrame;

extern "C" {
struct SwsContext;
}

namespace ov::platform {

// Turns decoded video frames into pictures of the size they are shown at: one pass of swscale
// from the frame's own pixel format (planar and semi-planar YUV, packed RGB) straight into a
// 32-bit RGB image fitted into the given size with the frame's proportions kept. The scaler is
// kept between frames of the same format and sizes. One converter belongs to one thread at a time.
class VideoFrameConverter final {
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // The frame's picture fitted into `bounds` (device pixels); null for an invalid frame or
    // empty bounds. A pixel format swscale is not given here goes through Qt's own conversion.
    QImage convert(const QVideoFrame& frame, QSize bounds);

    // The size a picture of `source` takes inside `bounds`, proportions kept (at least 1 × 1).
    static QSize fittedSize(QSize source, QSize bounds);

private:
    SwsContext* sws_ = nullptr;
    std::array<int, 5> key_{}; // the scaler's sizes and source format
    int matrix_ = -1;          // the YUV matrix and range the scaler was last given
    bool fullRange_ = false;
};

} // namespace ov::platform
