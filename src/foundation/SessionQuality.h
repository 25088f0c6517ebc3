#pragma once

#include <array>
#include <optional>
#include <string>

namespace ov {

// The size class of a screen recording; the raw value is the target height in pixels.
enum class SessionQuality { hd1080, hd720, vga480, vga360 };

inline constexpr std::array<SessionQuality, 4> allSessionQualities = {SessionQuality::hd1080, SessionQuality::hd720,
                                                                      SessionQuality::vga480, SessionQuality::vga360};

inline float rawValue(SessionQuality q) {
    switch (q) {
    case SessionQuality::hd1080:
        return 1080.f;
    case SessionQuality::hd720:
        return 720.f;
    case SessionQuality::vga480:
        return 480.f;
    case SessionQuality::vga360:
        return 360.f;
    }
    return 1080.f;
}

// The case whose raw value is exactly `raw`, or none.
inline std::optional<SessionQuality> sessionQualityFromRaw(double raw) {
    for (auto q : allSessionQualities) {
        if (static_cast<double>(rawValue(q)) == raw) {
            return q;
        }
    }
    return std::nullopt;
}

inline std::string displayText(SessionQuality q) {
    switch (q) {
    case SessionQuality::hd1080:
        return "1080p HD";
    case SessionQuality::hd720:
        return "720p HD";
    case SessionQuality::vga480:
        return "480p";
    case SessionQuality::vga360:
        return "360p";
    }
    return {};
}

// Aspect ratio of a camera recording and of the webcam bubble; raw values 0, 1, 2.
enum class AspectRatio { _16x9 = 0, _4x3 = 1, _11x9 = 2 };

inline constexpr std::array<AspectRatio, 3> allAspectRatios = {AspectRatio::_16x9, AspectRatio::_4x3,
                                                               AspectRatio::_11x9};

inline int rawValue(AspectRatio a) { return static_cast<int>(a); }

inline std::optional<AspectRatio> aspectRatioFromRaw(long long raw) {
    if (raw >= 0 && raw <= 2) {
        return static_cast<AspectRatio>(raw);
    }
    return std::nullopt;
}

inline std::string displayText(AspectRatio a) {
    switch (a) {
    case AspectRatio::_16x9:
        return "16:9";
    case AspectRatio::_4x3:
        return "4:3";
    case AspectRatio::_11x9:
        return "11:9";
    }
    return {};
}

// Width per height, in single precision as the capture output uses it.
inline float widthPerHeight(AspectRatio a) {
    switch (a) {
    case AspectRatio::_16x9:
        return 16.f / 9.f;
    case AspectRatio::_4x3:
        return 4.f / 3.f;
    case AspectRatio::_11x9:
        return 11.f / 9.f;
    }
    return 16.f / 9.f;
}

} // namespace ov
