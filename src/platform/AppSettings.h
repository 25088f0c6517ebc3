#pragma once

#include <filesystem>
#include <string>

namespace ov::platform {

// Settings that are not the user's: the back end's address, the identity pool, the analytics
// key, the object-store endpoint, ... They come, in this order, from the environment
// (OV_<KEY> in upper case: "backend_url" -> OV_BACKEND_URL), from the INI file
// orbel-video.conf ($OV_SETTINGS_FILE, else $XDG_CONFIG_HOME/orbel-video/orbel-video.conf),
// then from the fallback given by the caller. Nothing secret is compiled in.
class AppSettings final {
public:
    static std::string value(const std::string& key, const std::string& fallback = {});
    static std::filesystem::path settingsFile();
    static std::string environmentName(const std::string& key);
};

} // namespace ov::platform
