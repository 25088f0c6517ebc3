#pragma once

#include "platform/media/AssetWriterSettings.h"

namespace ov::platform {

// Where a source picture goes in an encoded picture of another size: the part of the source
// that is kept (`crop*`, for resizeAspectFill) and the rectangle it is scaled into (`dst*`;
// smaller than the encoded picture, with black bars around it, for resizeAspect). Offsets and
// sizes are even, so 4:2:0 chroma stays aligned.
struct PictureLayout {
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
    int dstX = 0, dstY = 0, dstW = 0, dstH = 0;

    bool hasBars(int encodedWidth, int encodedHeight) const { return dstW != encodedWidth || dstH != encodedHeight; }
    bool operator==(const PictureLayout&) const = default;
};

PictureLayout layOutPicture(int sourceWidth, int sourceHeight, int encodedWidth, int encodedHeight,
                            VideoScalingMode mode);

} // namespace ov::platform
