/*
 * Converts a frame at its own size through a swscale context that lives for one call, writing
 * straight into the image's pixels.
 */
#include "platform/media/FrameImage.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace ov::platform {

QImage imageFromFrame(const AVFrame* frame) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->format < 0) {
        return {};
    }
    SwsContext* sws =
        sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                       frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) {
        return {};
    }
    // On a little-endian machine a Format_RGB32 pixel, 0xffRRGGBB, lies in memory as B, G, R, A,
    // which is the order swscale writes.
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    std::uint8_t* dst[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {static_cast<int>(image.bytesPerLine()), 0, 0, 0};
    const int rows = sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(sws);
    // A negative result or a short row count gives a null image, not a half-filled one.
    return rows == frame->height ? image : QImage();
}

} // namespace ov::platform
