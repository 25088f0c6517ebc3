/*
 * Reads and writes single settings in the standard user defaults. Readers give the caller's
 * default when no value of their type comes back; setters write under the keys in Defaults and,
 * the noise level aside, synchronize at once.
 */
#include "foundation/FlagDefaults.h"

#include "platform/UserDefaults.h"

namespace ov {

using platform::UserDefaults;

bool userDefaultsBool(const std::string& key, bool defaultValue) {
    return UserDefaults::standard().boolValue(key).value_or(defaultValue);
}

double userDefaultsCGFloat(const std::string& key, double defaultValue) {
    return UserDefaults::standard().doubleValue(key).value_or(defaultValue);
}

// Goes through double; a float widened by setReferenceNoiseLevel, such as 0.2f, narrows back to
// exactly the same float.
float userDefaultsFloat(const std::string& key, float defaultValue) {
    auto v = UserDefaults::standard().doubleValue(key);
    return v ? static_cast<float>(*v) : defaultValue;
}

std::optional<std::string> userDefaultsString(const std::string& key, std::optional<std::string> defaultValue) {
    auto v = UserDefaults::standard().stringValue(key);
    // The default may itself be nullopt, which value_or could not return.
    return v ? v : defaultValue;
}

namespace {
void store(const char* key, nlohmann::json value) {
    auto& d = UserDefaults::standard();
    d.set(key, std::move(value));
    d.synchronize();
}
} // namespace

void setDidFinishedOnboarding(bool value) { store(Defaults::didFinishedOnboarding.key, value); }
void setLaunchAtLoginDefault(bool value) { store(Defaults::launchAtLogin.key, value); }
void setScrollSpeed(double value) { store(Defaults::scrollSpeed.key, value); }
void setPauseOnSilence(bool value) { store(Defaults::isPauseOnSilence.key, value); }

void setFcmToken(const std::optional<std::string>& value) {
    auto& d = UserDefaults::standard();
    if (value) {
        d.set(Defaults::fcmToken.key, *value);
    } else {
        // Removing the key, rather than storing an empty text, lets a later userDefaultsString
        // read fall back to its default.
        d.remove(Defaults::fcmToken.key);
    }
    d.synchronize();
}

void setReferenceNoiseLevel(float value) {
    UserDefaults::standard().setVolatile(Defaults::referenceNoiseLevel.key, static_cast<double>(value));
}

} // namespace ov
