#pragma once

#include "platform/Expected.h"

#include <string>
#include <vector>

namespace ov::platform {

class SqliteDatabase;

// The store file's layout: tables named after the entities, columns after their attributes,
// relationships as foreign-key columns ("recordConfiguration", "s3Video") with cascading
// deletes. PRAGMA user_version holds the layout's version; each step below moves a file one
// version up, inside one transaction.
class StoreSchema final {
public:
    struct Migration {
        int toVersion;
        std::string sql;
    };

    static const std::vector<Migration>& migrations();
    static int currentVersion();

    // Brings the open database up to the current version (a new file gets every step).
    // Fails, with SQLite's reason, when a step fails, or when the file is of a newer version.
    static Expected<NoValue, Failure> migrate(SqliteDatabase& db);

    // Only the steps up to `version`: for tests that build an older file.
    static Expected<NoValue, Failure> migrateTo(SqliteDatabase& db, int version);
};

} // namespace ov::platform
