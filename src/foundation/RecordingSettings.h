#pragma once

#include <array>
#include <optional>
#include <string>

namespace ov {

// What part of the screen a recording covers.
enum class ScreenRecordingMode { fullScreen = 0, window = 1, customSize = 2 };

inline constexpr std::array<ScreenRecordingMode, 3> allScreenRecordingModes = {
    ScreenRecordingMode::fullScreen, ScreenRecordingMode::window, ScreenRecordingMode::customSize};

// Size of the webcam bubble.
enum class WebcamSize { small = 0, medium = 1, large = 2 };

inline constexpr std::array<WebcamSize, 3> allWebcamSizes = {WebcamSize::small, WebcamSize::medium, WebcamSize::large};

// Corner of the screen the webcam bubble sits in.
enum class WebcamPosition { bottomLeft = 0, topLeft = 1, topRight = 2, bottomRight = 3 };

inline constexpr std::array<WebcamPosition, 4> allWebcamPositions = {
    WebcamPosition::bottomLeft, WebcamPosition::topLeft, WebcamPosition::topRight, WebcamPosition::bottomRight};

inline int rawValue(ScreenRecordingMode m) { return static_cast<int>(m); }
inline int rawValue(WebcamSize s) { return static_cast<int>(s); }
inline int rawValue(WebcamPosition p) { return static_cast<int>(p); }

// The case with the raw value, or none for a value outside the table.
std::optional<ScreenRecordingMode> screenRecordingModeFromRaw(long long raw);
std::optional<WebcamSize> webcamSizeFromRaw(long long raw);
std::optional<WebcamPosition> webcamPositionFromRaw(long long raw);

std::string displayText(ScreenRecordingMode m);
std::string displayText(WebcamSize s);

} // namespace ov
