/*
 * Turns a video frame into a 32-bit RGB image scaled to fit given bounds, using swscale where the
 * pixel format has an FFmpeg equivalent and Qt's own conversion otherwise. A conversion maps the
 * frame, gathers its plane pointers, reuses or rebuilds the scaler, sets the YUV matrix and range
 * if they changed, scales and unmaps. The scaler and the record of how it was set up persist
 * between calls and must stay in step. No lock guards them here, so calls on one converter must
 * not overlap.
 */
#include "platform/media/VideoFrameConverter.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <array>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace ov::platform {

namespace {

// The FFmpeg name of a frame's pixel format (memory byte order on both sides); NONE for those
// left to Qt.
AVPixelFormat avFormat(QVideoFrameFormat::PixelFormat format) {
    switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888:
        return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888:
        return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_ABGR8888:
        return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_XBGR8888:
        return AV_PIX_FMT_0BGR;
    case QVideoFrameFormat::Format_RGBA8888:
        return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888:
        return AV_PIX_FMT_RGB0;
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: // the same planes with U and V swapped (see below)
        return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YUV422P:
        return AV_PIX_FMT_YUV422P;
    case QVideoFrameFormat::Format_YUV420P10:
        return AV_PIX_FMT_YUV420P10LE;
    case QVideoFrameFormat::Format_UYVY:
        return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUYV:
        return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_NV12:
        return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21:
        return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_Y8:
        return AV_PIX_FMT_GRAY8;
    case QVideoFrameFormat::Format_Y16:
        return AV_PIX_FMT_GRAY16LE;
    case QVideoFrameFormat::Format_P010:
        return AV_PIX_FMT_P010LE;
    case QVideoFrameFormat::Format_P016:
        return AV_PIX_FMT_P016LE;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Lists the RGB formats avFormat can return; anything else, grey included, counts as YUV. An RGB
// format added to avFormat must be added here too, or it would be given a YUV matrix and range.
bool isYUV(AVPixelFormat format) {
    switch (format) {
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_0RGB:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_BGR0:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_0BGR:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_RGB0:
        return false;
    default:
        return true;
    }
}

// The YUV matrix of a frame: as it says, else BT.709 for HD pictures and BT.601 below.
int colorMatrix(const QVideoFrameFormat& format, int height) {
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601:
        return SWS_CS_ITU601;
    case QVideoFrameFormat::ColorSpace_BT709:
        return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020:
        return SWS_CS_BT2020;
    default:
        // Callers pass the source height, not the scaled one, so a small still of a 1080-line
        // video keeps BT.709, while a 576-line source gets BT.601.
        return height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

} // namespace

VideoFrameConverter::~VideoFrameConverter() { sws_freeContext(sws_); }

// Enlarges as well as shrinks: 1920x1080 and 160x90 both become 320x180 within 320x320. A very
// flat picture can round to nothing, so each side is at least 1: 4000x2 within 100x100 gives
// 100x1. An empty source or bounds gives an empty size, which convert answers with a null image.
QSize VideoFrameConverter::fittedSize(QSize source, QSize bounds) {
    if (source.isEmpty() || bounds.isEmpty()) return {};
    const QSize fitted = source.scaled(bounds, Qt::KeepAspectRatio);
    return {std::max(1, fitted.width()), std::max(1, fitted.height())};
}

QImage VideoFrameConverter::convert(const QVideoFrame& source, QSize bounds) {
    if (!source.isValid()) return {};
    const QSize size = fittedSize(source.size(), bounds);
    if (size.isEmpty()) return {};
    const AVPixelFormat format = avFormat(source.pixelFormat());
    if (format == AV_PIX_FMT_NONE) {
        // Rare formats: Qt's conversion at full size, then scaled. Still off the main thread.
        return source.toImage().scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QVideoFrame frame(source); // shares the picture; mapping needs a non-const handle
    if (!frame.map(QVideoFrame::ReadOnly)) return {};
    // Planes the frame lacks stay null with stride 0, since swscale takes arrays of four.
    std::array<const std::uint8_t*, 4> planes{};
    std::array<int, 4> strides{};
    for (int plane = 0; plane < std::min(frame.planeCount(), 4); ++plane) {
        planes[static_cast<std::size_t>(plane)] = frame.bits(plane);
        strides[static_cast<std::size_t>(plane)] = frame.bytesPerLine(plane);
    }
    // avFormat reports YV12 as YUV420P, whose order is Y, U, V; without the swap, blue and red
    // differences would be exchanged.
    if (frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    const int width = frame.width();
    const int height = frame.height();
    const std::array<int, 5> key{width, height, static_cast<int>(format), size.width(), size.height()};
    // A changed key makes sws_getCachedContext replace the context, losing its colour settings. No
    // matrix constant equals -1, so the check below applies them again.
    if (key != key_) matrix_ = -1; // a new scaler starts from the default matrix
    key_ = key;
    sws_ = sws_getCachedContext(sws_, width, height, format, size.width(), size.height(), AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    QImage image;
    if (sws_) {
        if (isYUV(format)) {
            const QVideoFrameFormat surface = frame.surfaceFormat();
            const int matrix = colorMatrix(surface, height);
            // An unknown range is treated as limited (video) range.
            const bool fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full;
            if (matrix != matrix_ || fullRange != fullRange_) {
                // The output is full range (the 1 after the second table), brightness is 0, and
                // contrast and saturation are 1.0 in 16.16 fixed point, that is 65536.
                sws_setColorspaceDetails(sws_, sws_getCoefficients(matrix), fullRange ? 1 : 0,
                                         sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
                matrix_ = matrix;
                fullRange_ = fullRange;
            }
        }
        // RGB32 lies in memory as B, G, R, filler on little-endian machines, which matches the
        // scaler's BGRA output, so it writes straight into the image.
        image = QImage(size, QImage::Format_RGB32);
        std::array<std::uint8_t*, 4> target{image.bits(), nullptr, nullptr, nullptr};
        const std::array<int, 4> targetStrides{static_cast<int>(image.bytesPerLine()), 0, 0, 0};
        // sws_scale returns the number of rows written; a partial or failed result becomes a null
        // image.
        if (sws_scale(sws_, planes.data(), strides.data(), 0, height, target.data(), targetStrides.data()) !=
            size.height()) {
            image = QImage();
        }
    }
    // Success and failure both reach this point, and the plane pointers are valid only until here.
    // A return added after the map above would have to unmap first.
    frame.unmap();
    return image;
}

} // namespace ov::platform
