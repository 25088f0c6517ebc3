#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace ov::platform {

// A rational time: value / timescale seconds. An invalid time (timescale 0) is "no time".
struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    constexpr MediaTime() = default;
    constexpr MediaTime(std::int64_t v, std::int32_t scale) : value(v), timescale(scale) {}

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero() { return {0, 1}; }
    static MediaTime fromSeconds(double seconds, std::int32_t timescale);

    constexpr bool isValid() const { return timescale > 0; }
    double seconds() const { return isValid() ? static_cast<double>(value) / timescale : 0.0; }
    // The same instant in another timescale (rounded to nearest).
    MediaTime convertScale(std::int32_t newTimescale) const;

    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b);
    friend std::partial_ordering operator<=>(MediaTime a, MediaTime b);

    std::string description() const;
};

} // namespace ov::platform
