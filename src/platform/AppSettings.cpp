/*
 * Finds a setting's value by asking its sources in turn on every call, keeping no copy of its own.
 * An environment variable that is set but empty counts as missing.
 */
#include "platform/AppSettings.h"

#include <QSettings>
#include <QString>

#include <cctype>
#include <cstdlib>

namespace ov::platform {

std::string AppSettings::environmentName(const std::string& key) {
    std::string name = "OV_";
    for (char c : key) {
        // Different keys can meet in one name: "a.b" and "a-b" both give OV_A_B.
        name += std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::toupper(c)) : '_';
    }
    return name;
}

std::filesystem::path AppSettings::settingsFile() {
    if (const char* f = std::getenv("OV_SETTINGS_FILE"); f && *f) {
        return f;
    }
    std::filesystem::path base;
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        base = x;
    } else {
        const char* home = std::getenv("HOME");
        // Without HOME the file is looked for under /tmp/.config.
        base = std::filesystem::path(home ? home : "/tmp") / ".config";
    }
    return base / "orbel-video" / "orbel-video.conf";
}

std::string AppSettings::value(const std::string& key, const std::string& fallback) {
    if (const char* env = std::getenv(environmentName(key).c_str()); env && *env) {
        return env;
    }
    QSettings settings(QString::fromStdString(settingsFile().string()), QSettings::IniFormat);
    QVariant v = settings.value(QString::fromStdString(key));
    // Unlike in the environment, an entry that is present but empty wins over the fallback.
    if (v.isValid()) {
        return v.toString().toStdString();
    }
    return fallback;
}

} // namespace ov::platform
