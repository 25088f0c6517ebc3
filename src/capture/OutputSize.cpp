/*
 * Works out a recording's picture size in floating point, from the quality if given, else the
 * aspect ratio, else the source, and rounds to whole even pixels only in encoded().
 */
#include "capture/OutputSize.h"

#include <algorithm>
#include <cmath>

namespace ov {

namespace {

// An odd value loses one pixel after rounding: 852.6 becomes 853, then 852.
int evenPixels(double value) {
    const long rounded = std::lround(value);
    return static_cast<int>(std::max(2L, rounded - (rounded % 2)));
}

} // namespace

// A height of 480 gives 853.33, taken up to 854; 484 gives 860.44, whose ceiling 861 is odd, so
// 860.
double OutputSize::targetWidth(SessionQuality quality) {
    const float width = rawValue(quality) * 16.0f / 9.0f;
    double w = static_cast<double>(width);
    if (std::fmod(w, 2.0) != 0.0) {
        const double up = std::ceil(w);
        w = std::fmod(up, 2.0) == 0.0 ? up : std::floor(w);
    }
    return w;
}

OutputSize OutputSize::of(double width, double height, std::optional<SessionQuality> quality,
                          std::optional<AspectRatio> aspectRatio) {
    if (quality) {
        const double tw = targetWidth(*quality);
        const double th = static_cast<double>(rawValue(*quality));
        const double rw = tw / width;
        const double rh = th / height;
        if (rw > 1 && rh > 1) {
            return {width, height}; // a smaller source is never enlarged
        }
        // The smaller ratio fits both sides: 1920x1200 into 1280x720 has 0.667 and 0.6, giving
        // 1152x720.
        if (rw <= rh) {
            return {tw, height * tw / width};
        }
        return {width * rh, th};
    }
    if (aspectRatio) {
        const float w = static_cast<float>(height) * widthPerHeight(*aspectRatio);
        return {static_cast<double>(w), height};
    }
    return {width, height};
}

std::pair<int, int> OutputSize::encoded() const { return {evenPixels(width), evenPixels(height)}; }

} // namespace ov
