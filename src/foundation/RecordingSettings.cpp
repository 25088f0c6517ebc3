/*
 * Maps stored integers back to recording settings, and settings to display text. Decoding searches
 * the tables of cases in the header, so a case left out of its table cannot be decoded even though
 * the enumeration has it.
 */
#include "foundation/RecordingSettings.h"

namespace ov {

namespace {
// Compares in long long, so a wide number is not cut down first: for webcam sizes 2 gives large,
// while 3 and 4294967298 (2^32 + 2) give none.
template <typename Enum, std::size_t N> std::optional<Enum> fromRaw(const std::array<Enum, N>& all, long long raw) {
    for (auto e : all) {
        if (static_cast<long long>(e) == raw) {
            return e;
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<ScreenRecordingMode> screenRecordingModeFromRaw(long long raw) {
    return fromRaw(allScreenRecordingModes, raw);
}
std::optional<WebcamSize> webcamSizeFromRaw(long long raw) { return fromRaw(allWebcamSizes, raw); }
std::optional<WebcamPosition> webcamPositionFromRaw(long long raw) { return fromRaw(allWebcamPositions, raw); }

std::string displayText(ScreenRecordingMode m) {
    switch (m) {
    case ScreenRecordingMode::fullScreen:
        return "Full Screen";
    case ScreenRecordingMode::window:
        return "Window";
    case ScreenRecordingMode::customSize:
        return "Custom Size";
    }
    return {};
}

std::string displayText(WebcamSize s) {
    switch (s) {
    case WebcamSize::small:
        return "Small";
    case WebcamSize::medium:
        return "Medium";
    case WebcamSize::large:
        return "Large";
    }
    return {};
}

} // namespace ov
