#pragma once

#include "platform/Expected.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace ov::platform {

// One prepared statement of a SqliteDatabase. Parameters are bound by position (from 1);
// values never become part of the SQL text.
class SqliteStatement final {
public:
    SqliteStatement(sqlite3* db, std::string_view sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return stmt_ != nullptr; }

    void bind(int index, std::int64_t value);
    void bind(int index, double value);
    void bind(int index, const std::string& value);
    void bind(int index, const std::optional<std::string>& value);
    void bind(int index, const std::optional<std::int64_t>& value);
    void bindNull(int index);

    // Steps once: true when a row is ready; false at the end or on error (see failed()).
    bool step();
    // Steps to the end; true when the statement finished without error.
    bool run();
    bool failed() const { return failed_; }

    std::int64_t int64(int column) const;
    double real(int column) const;
    std::optional<std::string> text(int column) const;
    bool isNull(int column) const;

private:
    sqlite3_stmt* stmt_ = nullptr;
    bool failed_ = false;
};

// A connection to one SQLite file. Not thread-safe: its owner uses it from one queue.
class SqliteDatabase final {
public:
    SqliteDatabase() = default;
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Opens (and creates) the file; ":memory:" opens a private in-memory database. A failure
    // carries SQLite's reason and code.
    Expected<NoValue, Failure> open(const std::string& path);
    void close();
    bool isOpen() const { return db_ != nullptr; }

    // Runs SQL without parameters (one or more statements).
    bool exec(std::string_view sql);
    // The first column of the first row of a query without parameters.
    std::optional<std::string> queryText(std::string_view sql);
    std::optional<std::int64_t> queryInt(std::string_view sql);

    SqliteStatement prepare(std::string_view sql) { return SqliteStatement(db_, sql); }
    std::int64_t lastInsertRowId() const;
    int changes() const;
    // SQLite's text and extended code of the last failed call.
    std::string lastError() const;
    int lastErrorCode() const;
    // What failed, with SQLite's reason and code as the detail.
    Failure failure(std::string message) const;

private:
    sqlite3* db_ = nullptr;
};

// Begins an immediate transaction; rolls back on destruction unless commit() succeeded.
class SqliteTransaction final {
public:
    explicit SqliteTransaction(SqliteDatabase& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    bool began() const { return began_; }
    bool commit();

private:
    SqliteDatabase& db_;
    bool began_ = false;
    bool done_ = false;
};

} // namespace ov::platform
