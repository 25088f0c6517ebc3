#pragma once

#include "foundation/RecordingSettings.h"
#include "foundation/SessionQuality.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace ov {

// The three stored preference records. Each is kept as one JSON object whose keys are the
// field names; enumerations are stored as their raw values, `resolution` as the quality's
// height (1080, 720, 480, 360). Decoding is all or nothing: a missing key, a value of the
// wrong type or a raw value outside its table makes `fromJson` give none, and the caller
// falls back to the record's defaults as a whole.

// What to record.
struct RecordingPreferences {
    bool isScreenRecordingEnabled = true;
    bool isCamEnabled = true;
    bool micEnabled = true;
    ScreenRecordingMode screenRecordingMode = ScreenRecordingMode::fullScreen;
    bool isFromVideoFlow = false;

    nlohmann::json toJson() const;
    static std::optional<RecordingPreferences> fromJson(const nlohmann::json& json);
    bool operator==(const RecordingPreferences&) const = default;
};

// How recordings look.
struct AdvancedPreferences {
    bool showMarkupTools = true;
    bool showTimer = true;
    bool makeFullScreenDefaultRecording = true;
    SessionQuality resolution = SessionQuality::hd1080;
    bool showWebcamPreview = false;
    bool isWebcamVisibleWhileRecording = true;
    bool isWebcamInCentre = false;
    bool showCountdown = true;
    WebcamPosition webcamPosition = WebcamPosition::bottomLeft;
    WebcamSize webcamSize = WebcamSize::medium;
    AspectRatio aspectRatio = AspectRatio::_16x9;

    nlohmann::json toJson() const;
    static std::optional<AdvancedPreferences> fromJson(const nlohmann::json& json);
    bool operator==(const AdvancedPreferences&) const = default;
};

// Application behaviour.
struct AppPreferences {
    bool showDockIcon = false;
    bool isAutoUpdateApp = true;
    bool isLauchAtStartup = true;
    bool isDNDEnabled = true;

    nlohmann::json toJson() const;
    static std::optional<AppPreferences> fromJson(const nlohmann::json& json);
    bool operator==(const AppPreferences&) const = default;
};

} // namespace ov
