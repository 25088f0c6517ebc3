#pragma once

#include <QImage>

extern "C" {
struct AVFrame;
}

namespace ov::platform {

// A picture of a video frame in any pixel format, as a 32-bit RGB image (null when the frame is
// not a picture or cannot be converted).
QImage imageFromFrame(const AVFrame* frame);

} // namespace ov::platform
