#pragma once

#include "platform/store/SqliteDatabase.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ov::localbackend {

class Backend;

// The back end's state in one SQLite file, "state.sqlite" in its folder (0700, the file 0600):
// one row per account, video, script and processing operation, the session and the counters, each a JSON
// text under its kind and key. A save writes, in one transaction, only the rows that differ from
// what was saved last; the write-ahead log makes a committed save survive the process being
// killed. Used under the back end's lock.
class StateStore final {
public:
    static std::unique_ptr<StateStore> open(const std::filesystem::path& folder, std::string& error);

    // Fills the back end from the rows (its accounts, libraries, scripts, operations, counters).
    bool load(Backend& backend, std::string& error);
    // Writes what changed since the last load or save.
    bool save(const Backend& backend, std::string& error);

    std::optional<int> lastPort();
    void rememberPort(int port);

    using Rows = std::map<std::pair<std::string, std::string>, std::string>;
    // The back end's state as rows: (kind, key) -> JSON text.
    static Rows rows(const Backend& backend);

private:
    StateStore() = default;
    platform::SqliteDatabase db_;
    Rows saved_;
};

} // namespace ov::localbackend
