/*
 * Compares the two shapes by cross-multiplication, then narrows one side of either the crop or the
 * destination; any other mode stretches the whole source over the whole picture.
 */
#include "platform/media/PictureLayout.h"

#include <algorithm>

namespace ov::platform {

PictureLayout layOutPicture(int sw, int sh, int dw, int dh, VideoScalingMode mode) {
    PictureLayout l{0, 0, sw, sh, 0, 0, dw, dh};
    const long long lhs = static_cast<long long>(sw) * dh;
    const long long rhs = static_cast<long long>(dw) * sh;
    // Equal shapes need no cut or bars, and an empty source must leave before the divisions by sw
    // and sh below.
    if (lhs == rhs || sw <= 0 || sh <= 0) {
        return l;
    }
    if (mode == VideoScalingMode::resizeAspectFill) {
        if (lhs > rhs) { // source wider: cut the sides
            // 1920x1080 into 1080x1080 keeps 1080 columns from x = 420.
            l.cropW = std::max(2, static_cast<int>(rhs / dh) & ~1);
            l.cropX = ((sw - l.cropW) / 2) & ~1;
        } else {
            l.cropH = std::max(2, static_cast<int>(lhs / dw) & ~1);
            l.cropY = ((sh - l.cropH) / 2) & ~1;
        }
    } else if (mode == VideoScalingMode::resizeAspect) {
        if (lhs > rhs) { // source wider: bars above and below
            // 1920x1080 into 1280x1024 gives 720 rows from y = 152.
            l.dstH = std::max(2, static_cast<int>(static_cast<long long>(dw) * sh / sw) & ~1);
            l.dstY = ((dh - l.dstH) / 2) & ~1;
        } else {
            l.dstW = std::max(2, static_cast<int>(static_cast<long long>(dh) * sw / sh) & ~1);
            l.dstX = ((dw - l.dstW) / 2) & ~1;
        }
    }
    return l;
}

} // namespace ov::platform
