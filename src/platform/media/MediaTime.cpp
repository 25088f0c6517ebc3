/*
 * Does arithmetic and comparison on rational times, with any invalid operand making a sum or
 * difference invalid. Sums go through convertScale and may round, while comparisons cross-multiply
 * in 128 bits and stay exact.
 */
#include "platform/media/MediaTime.h"

#include <cmath>
#include <numeric>

namespace ov::platform {

namespace {
__extension__ typedef __int128 Int128; // wide products of value and timescale

// a * b / c with rounding to nearest, without intermediate overflow for media-sized values.
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) {
    Int128 num = static_cast<Int128>(a) * b;
    // Division truncates toward zero, so half the divisor is added away from zero first: 1/48000
    // in 90000ths is (90000 + 24000) / 48000 = 2, and -1/48000 gives -2.
    Int128 half = c / 2;
    return static_cast<std::int64_t>(num >= 0 ? (num + half) / c : (num - half) / c);
}
} // namespace

MediaTime MediaTime::fromSeconds(double seconds, std::int32_t timescale) {
    return {static_cast<std::int64_t>(std::llround(seconds * timescale)), timescale};
}

MediaTime MediaTime::convertScale(std::int32_t newTimescale) const {
    if (!isValid() || newTimescale <= 0) {
        return invalid();
    }
    return {rescale(value, newTimescale, timescale), newTimescale};
}

MediaTime operator+(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    if (a.timescale == b.timescale) {
        return {a.value + b.value, a.timescale};
    }
    // The finer timescale wins, so only the coarser operand can be rounded: 1/2 + 1/3 becomes 2/3
    // + 1/3 = 3/3.
    std::int32_t scale = std::max(a.timescale, b.timescale);
    return {a.convertScale(scale).value + b.convertScale(scale).value, scale};
}

MediaTime operator-(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        return MediaTime::invalid();
    }
    return a + MediaTime{-b.value, b.timescale};
}

bool operator==(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        // Two invalid times are equal here, though <=> calls them unordered.
        return a.isValid() == b.isValid();
    }
    return static_cast<Int128>(a.value) * b.timescale == static_cast<Int128>(b.value) * a.timescale;
}

std::partial_ordering operator<=>(MediaTime a, MediaTime b) {
    if (!a.isValid() || !b.isValid()) {
        return std::partial_ordering::unordered;
    }
    // Valid timescales are positive, so cross-multiplying keeps the order: 1/2 against 2/3
    // compares 3 with 4.
    Int128 l = static_cast<Int128>(a.value) * b.timescale;
    Int128 r = static_cast<Int128>(b.value) * a.timescale;
    return l < r ? std::partial_ordering::less
                 : (l > r ? std::partial_ordering::greater : std::partial_ordering::equivalent);
}

std::string MediaTime::description() const {
    if (!isValid()) {
        return "invalid";
    }
    return std::to_string(value) + "/" + std::to_string(timescale);
}

} // namespace ov::platform
