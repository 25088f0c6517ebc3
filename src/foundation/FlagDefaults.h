#pragma once

#include <optional>
#include <string>

namespace ov {

// Single values kept directly in the user defaults, each with a fixed key and default.
template <typename T> struct TypedDefault {
    const char* key;
    T defaultValue;
};

namespace Defaults {
inline const TypedDefault<bool> didFinishedOnboarding{"didFinishedOnboarding", false};
inline const TypedDefault<bool> launchAtLogin{"kLauchAtLogin", true};
inline const TypedDefault<double> scrollSpeed{"kScrollSpeed", 5.0};
inline const TypedDefault<bool> isPauseOnSilence{"kIsPauseOnSilence", true};
inline const TypedDefault<float> referenceNoiseLevel{"kReferenceNoiseLevel", 0.2f};
inline const TypedDefault<std::optional<std::string>> fcmToken{"FCM_TOKKEN_KEY", std::nullopt};
} // namespace Defaults

// Typed readers: the stored value when it converts to the type, otherwise the default.
bool userDefaultsBool(const std::string& key, bool defaultValue);
double userDefaultsCGFloat(const std::string& key, double defaultValue);
float userDefaultsFloat(const std::string& key, float defaultValue);
std::optional<std::string> userDefaultsString(const std::string& key, std::optional<std::string> defaultValue);

// Setters: store and write through at once...
void setDidFinishedOnboarding(bool value);
void setLaunchAtLoginDefault(bool value);
void setScrollSpeed(double value);
void setPauseOnSilence(bool value);
void setFcmToken(const std::optional<std::string>& value);
// ...except the live microphone level, written with every audio buffer: it is visible to
// readers at once and reaches the file on the next coarse flush.
void setReferenceNoiseLevel(float value);

} // namespace ov
