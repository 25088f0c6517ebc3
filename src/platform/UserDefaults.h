#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ov::platform {

class SerialQueue;

// The user-defaults store: one JSON object in a file under the XDG config folder
// ($XDG_CONFIG_HOME/orbel-video/defaults.json). Reads come from memory; `set` writes the
// file on a background queue right away (temp file + rename), `setVolatile` only marks the
// value for the next coarse flush (for values written many times a second). Thread-safe.
class UserDefaults final {
public:
    explicit UserDefaults(std::filesystem::path file);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The process's store. Its file follows $XDG_CONFIG_HOME (or ~/.config) at first use.
    static UserDefaults& standard();
    // Flushes the current standard store and makes a new one from the environment
    // (tests use it to simulate a restart or to point the store at a temporary folder).
    static void resetStandard();
    static std::filesystem::path defaultFile();

    const std::filesystem::path& file() const { return file_; }

    std::optional<nlohmann::json> object(const std::string& key) const;
    void set(const std::string& key, nlohmann::json value);
    void setVolatile(const std::string& key, nlohmann::json value);
    void remove(const std::string& key);

    // Binary data values (stored base64-encoded, distinct from texts).
    std::optional<std::string> data(const std::string& key) const;
    void setData(const std::string& key, const std::string& bytes);

    // Typed readers: absent when nothing is stored or the stored value is of another type.
    // A number reads as a Bool only when it is 0 or 1.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<double> doubleValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;

    // Writes pending changes now and waits; false when the file could not be written.
    bool synchronize();

private:
    void scheduleWrite();
    void scheduleFlush();
    bool writeNow();

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    nlohmann::json values_ = nlohmann::json::object();
    bool dirty_ = false;
    bool writeScheduled_ = false;
    bool flushScheduled_ = false;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace ov::platform
