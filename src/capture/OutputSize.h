#pragma once

#include "foundation/SessionQuality.h"

#include <optional>
#include <utility>

namespace ov {

// The picture size a recording is written at, worked out in this one place from the source's
// size: the quality's target size (never larger than the source, the source's shape kept), else
// the aspect ratio applied to the height, else the source size. The capture output reports it;
// the movie writer encodes at its even size.
struct OutputSize {
    double width = 0;
    double height = 0;

    static OutputSize of(double sourceWidth, double sourceHeight, std::optional<SessionQuality> quality,
                         std::optional<AspectRatio> aspectRatio);
    // The quality's target width: 16/9 of its height, made even.
    static double targetWidth(SessionQuality quality);

    // Whole even pixels, at least 2 (4:2:0 chroma needs even sides).
    std::pair<int, int> encoded() const;
};

} // namespace ov
