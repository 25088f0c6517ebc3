#include "foundation/OVFileManager.h"

#include "platform/Log.h"
#include "platform/UserDefaults.h"
#include "platform/system/PrivateFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <vector>

namespace ov {

namespace fs = std::filesystem;

namespace {

fs::path home() {
    const char* h = std::getenv("HOME");
    return (h && *h) ? fs::path(h) : fs::temp_directory_path();
}

fs::path envFolder(const char* variable, const fs::path& fallback) {
    const char* v = std::getenv(variable);
    return (v && *v && fs::path(v).is_absolute()) ? fs::path(v) : fallback;
}

// The folder of an XDG user directory ("VIDEOS", "DOCUMENTS"): $XDG_<NAME>_DIR, then the
// line XDG_<NAME>_DIR="$HOME/..." in user-dirs.dirs, then ~/<fallback>.
fs::path userDirectory(const std::string& name, const char* fallback) {
    const std::string variable = "XDG_" + name + "_DIR";
    if (const char* v = std::getenv(variable.c_str()); v && *v && fs::path(v).is_absolute()) {
        return v;
    }
    std::ifstream in(envFolder("XDG_CONFIG_HOME", home() / ".config") / "user-dirs.dirs");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(variable + "=\"", 0) != 0 || line.size() < variable.size() + 3 || line.back() != '"') {
            continue;
        }
        std::string value = line.substr(variable.size() + 2, line.size() - variable.size() - 3);
        if (value.rfind("$HOME/", 0) == 0) {
            return home() / value.substr(6);
        }
        if (value.rfind('/', 0) == 0) {
            return value;
        }
    }
    return home() / fallback;
}

// The application's own data and caches are the user's alone; what it puts in the user's
// documents and videos folders keeps the user's usual mode.
bool isPrivateKind(DirectoryKind kind) { return kind == DirectoryKind::library || kind == DirectoryKind::caches; }

// Creates the folder with its parents; true when it exists afterwards, else logs why not.
bool makeFolder(const fs::path& folder, DirectoryKind kind) {
    std::error_code ec;
    if (isPrivateKind(kind)) {
        if (platform::makePrivateFolder(folder)) return true;
    } else {
        fs::create_directories(folder, ec);
        if (!ec && fs::is_directory(folder)) return true;
    }
    platform::log(platform::LogLevel::error, "folders",
                  "Error Details: cannot create " + folder.string() + ": " +
                      (ec ? ec.message() : std::string("a file is in the way")));
    return false;
}

template <typename T, typename Make> const T& once(std::optional<T>& slot, Make make) {
    if (!slot) {
        slot = make();
    }
    return *slot;
}

} // namespace

OVFileManager& OVFileManager::shared() {
    static auto* instance = new OVFileManager();
    return *instance;
}

fs::path OVFileManager::baseDirectory(DirectoryKind kind) {
    switch (kind) {
    case DirectoryKind::temporary:
        return fs::temp_directory_path();
    case DirectoryKind::caches:
        return envFolder("XDG_CACHE_HOME", home() / ".cache");
    case DirectoryKind::documents:
        return userDirectory("DOCUMENTS", "Documents");
    case DirectoryKind::movies:
        return userDirectory("VIDEOS", "Videos");
    case DirectoryKind::library:
        return envFolder("XDG_DATA_HOME", home() / ".local/share");
    }
    return fs::temp_directory_path();
}

std::optional<fs::path> OVFileManager::directory(const std::string& name, DirectoryKind kind) {
    const fs::path base = baseDirectory(kind);
    if (kind == DirectoryKind::temporary) {
        return base;
    }
    const fs::path folder = base / productFolderName / name;
    if (makeFolder(folder, kind)) {
        platform::log(platform::LogLevel::info, "folders", "Folder created successfully at " + folder.string());
        return folder;
    }
    const fs::path fallback = base / fallbackFolderName;
    if (makeFolder(fallback, kind)) {
        platform::log(platform::LogLevel::warning, "folders", "Using fallback URL: " + fallback.string());
        return fallback;
    }
    return std::nullopt;
}

const std::string& OVFileManager::temporaryDirectoryPath() {
    return once(temporaryDirectoryPath_, [] { return baseDirectory(DirectoryKind::temporary).string(); });
}
const fs::path& OVFileManager::documentsDirectoryPath() {
    return once(documentsDirectoryPath_, [] { return baseDirectory(DirectoryKind::documents); });
}
const fs::path& OVFileManager::cacheDirectoryPath() {
    return once(cacheDirectoryPath_, [] { return baseDirectory(DirectoryKind::caches); });
}
const fs::path& OVFileManager::moviesDirectoryPath() {
    return once(moviesDirectoryPath_, [] { return baseDirectory(DirectoryKind::movies); });
}
const fs::path& OVFileManager::libraryDirectoryPath() {
    return once(libraryDirectoryPath_, [] { return baseDirectory(DirectoryKind::library); });
}

std::optional<fs::path> OVFileManager::importedDirectory() {
    // Only a folder that exists is kept; after a failure the next read tries again.
    if (!importedDirectory_) {
        importedDirectory_ = directory("imported", DirectoryKind::movies);
    }
    return importedDirectory_;
}

std::optional<fs::path> OVFileManager::privateDirectory() {
    if (!privateDirectory_) {
        privateDirectory_ = directory("private", DirectoryKind::library);
    }
    return privateDirectory_;
}

void OVFileManager::protectProductFolders() {
    for (DirectoryKind kind : {DirectoryKind::library, DirectoryKind::caches}) {
        platform::makePrivateTree(baseDirectory(kind) / productFolderName);
    }
    platform::makePrivateTree(platform::UserDefaults::defaultFile().parent_path());
}

namespace {

// Removes what is under `folder` and then the folder, going on past entries that fail; an entry
// already gone (its writer removed it first) is no failure. Answers the first failure, if any.
std::error_code removeTree(const fs::path& folder) {
    std::error_code first;
    auto note = [&first](const std::error_code& error) {
        if (error && error != std::errc::no_such_file_or_directory && !first) first = error;
    };
    std::error_code error;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    note(error);
    for (const auto& entry : entries) {
        std::error_code kind;
        if (fs::is_directory(fs::symlink_status(entry, kind))) {
            note(removeTree(entry));
        } else {
            fs::remove(entry, kind);
            note(kind);
        }
    }
    fs::remove(folder, error);
    note(error);
    return first;
}

} // namespace

bool OVFileManager::removeItemIfExists(const std::optional<fs::path>& path) {
    if (!path) {
        return true;
    }
    std::error_code ec;
    const auto status = fs::symlink_status(*path, ec);
    if (!fs::exists(status)) {
        return true;
    }
    if (!fs::is_directory(status)) {
        fs::remove(*path, ec);
        if (ec && ec != std::errc::no_such_file_or_directory) {
            platform::log(platform::LogLevel::warning, "folders",
                          "cannot remove " + path->string() + ": " + ec.message());
            return false;
        }
        return true;
    }
    // Out of its name first: whatever still writes into the folder by name (a recording's writer
    // finishing a file, removing its journal, starting the next chunk) finds nothing there and
    // adds nothing, and a removal cut short leaves a name that `finishRemovals` knows.
    fs::path target = path->parent_path() / (std::string(".") + path->filename().string() + removalSuffix);
    fs::rename(*path, target, ec);
    if (ec) {
        target = *path; // removed where it is, then
    }
    std::error_code failure;
    for (int round = 0; round < 3; ++round) {
        failure = removeTree(target);
        if (!fs::exists(fs::symlink_status(target, ec))) {
            return true;
        }
    }
    platform::log(platform::LogLevel::warning, "folders",
                  "cannot remove all of " + target.string() + (failure ? ": " + failure.message() : std::string()) +
                      "; it is removed at the next start");
    return false;
}

void OVFileManager::finishRemovals(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> left;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.starts_with(".") && name.ends_with(removalSuffix)) left.push_back(it->path());
    }
    for (const auto& path : left) {
        platform::log(platform::LogLevel::info, "folders", "removing what an earlier removal left: " + path.string());
        removeTree(path);
    }
}

std::string OVFileManager::formatFileSize(std::uintmax_t bytes) {
    // Decimal units as file managers show them: one decimal in megabytes, two in gigabytes,
    // trailing zeros dropped.
    const double megabytes = static_cast<double>(bytes) / 1e6;
    const bool giga = std::round(megabytes * 10) / 10 >= 1000;
    const double scale = giga ? 100 : 10;
    const double value = std::round((giga ? megabytes / 1e3 : megabytes) * scale) / scale; // halves up
    char text[64];
    std::snprintf(text, sizeof text, giga ? "%.2f" : "%.1f", value);
    std::string number = text;
    while (number.find('.') != std::string::npos && (number.back() == '0' || number.back() == '.')) {
        const bool dot = number.back() == '.';
        number.pop_back();
        if (dot) {
            break;
        }
    }
    return number + (giga ? " GB" : " MB");
}

std::optional<std::string> OVFileManager::fileSizeText(const fs::path& path) {
    std::error_code ec;
    auto status = fs::status(path, ec);
    if (ec || !fs::exists(status)) {
        return std::nullopt;
    }
    auto size = fs::is_regular_file(status) ? fs::file_size(path, ec) : 0;
    return formatFileSize(ec ? 0 : size);
}

} // namespace ov
