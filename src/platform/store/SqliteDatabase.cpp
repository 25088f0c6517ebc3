/*
 * Wraps the SQLite C interface in owning objects: a connection, its prepared statements and a
 * transaction guard. A statement is prepared, bound, stepped and then read column by column, and
 * is finalized by its destructor. Errors come back as false or an empty optional, while the reason
 * stays on the connection until a later call replaces it.
 */
#include "platform/store/SqliteDatabase.h"

#include <sqlite3.h>

namespace ov::platform {

// The length is passed along, so the text needs no terminating zero. Only the first statement in
// it is compiled. If preparing fails, binds do nothing and step() and run() return false, so a
// caller may check just the final result.
SqliteStatement::SqliteStatement(sqlite3* db, std::string_view sql) {
    if (db == nullptr ||
        sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        failed_ = true;
    }
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::bind(int index, std::int64_t value) {
    if (stmt_ != nullptr) {
        sqlite3_bind_int64(stmt_, index, value);
    }
}

void SqliteStatement::bind(int index, double value) {
    if (stmt_ != nullptr) {
        sqlite3_bind_double(stmt_, index, value);
    }
}

void SqliteStatement::bind(int index, const std::string& value) {
    if (stmt_ != nullptr) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the string may be gone before
        // the statement is stepped.
        sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
}

void SqliteStatement::bind(int index, const std::optional<std::string>& value) {
    if (value) {
        bind(index, *value);
    } else {
        bindNull(index);
    }
}

void SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
    if (value) {
        bind(index, *value);
    } else {
        bindNull(index);
    }
}

void SqliteStatement::bindNull(int index) {
    if (stmt_ != nullptr) {
        sqlite3_bind_null(stmt_, index);
    }
}

bool SqliteStatement::step() {
    if (stmt_ == nullptr || failed_) {
        return false;
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        failed_ = true;
    }
    return false;
}

bool SqliteStatement::run() {
    while (step()) {}
    return !failed_;
}

// Columns count from 0, unlike parameters, and may be read only while step() has just returned
// true.
std::int64_t SqliteStatement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }

double SqliteStatement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::optional<std::string> SqliteStatement::text(int column) const {
    if (isNull(column)) {
        return std::nullopt;
    }
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // Asked for after the text, because fetching the text may convert the value and change its
    // byte count. Using the length also keeps embedded zero bytes.
    const int n = sqlite3_column_bytes(stmt_, column);
    return std::string(p != nullptr ? p : "", static_cast<std::size_t>(n));
}

bool SqliteStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

SqliteDatabase::~SqliteDatabase() { close(); }

Expected<NoValue, Failure> SqliteDatabase::open(const std::string& path) {
    close();
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (const int code = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr); code != SQLITE_OK) {
        // SQLite's reason goes before the handle does.
        Failure failure{"cannot open " + path, db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(code),
                        db_ != nullptr ? sqlite3_extended_errcode(db_) : code};
        close();
        return failure;
    }
    sqlite3_extended_result_codes(db_, 1);
    return NoValue{};
}

void SqliteDatabase::close() {
    if (db_ != nullptr) {
        // With a statement still alive, this form postpones the real close until that statement is
        // finalized.
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

bool SqliteDatabase::exec(std::string_view sql) {
    if (db_ == nullptr) {
        return false;
    }
    // sqlite3_exec needs a terminating zero, which a string_view does not promise.
    const std::string text(sql);
    return sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::optional<std::string> SqliteDatabase::queryText(std::string_view sql) {
    SqliteStatement st(db_, sql);
    if (!st.step()) {
        return std::nullopt;
    }
    return st.text(0);
}

// No row, a NULL value and a failed query all give none.
std::optional<std::int64_t> SqliteDatabase::queryInt(std::string_view sql) {
    SqliteStatement st(db_, sql);
    if (!st.step() || st.isNull(0)) {
        return std::nullopt;
    }
    return st.int64(0);
}

std::int64_t SqliteDatabase::lastInsertRowId() const { return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : 0; }

int SqliteDatabase::changes() const { return db_ != nullptr ? sqlite3_changes(db_) : 0; }

std::string SqliteDatabase::lastError() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "database not open"; }

int SqliteDatabase::lastErrorCode() const { return db_ != nullptr ? sqlite3_extended_errcode(db_) : SQLITE_MISUSE; }

// Build this before the next call on the connection: a ROLLBACK, for instance, can replace the
// error. A return statement inside the transaction's scope does so in time, since the guard is
// destroyed afterwards.
Failure SqliteDatabase::failure(std::string message) const {
    return Failure{std::move(message), lastError(), lastErrorCode()};
}

// IMMEDIATE takes the write lock at the start, so a file held by another writer shows up in
// began() rather than halfway through the work.
SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : db_(db) { began_ = db_.exec("BEGIN IMMEDIATE"); }

SqliteTransaction::~SqliteTransaction() {
    if (began_ && !done_) {
        db_.exec("ROLLBACK");
    }
}

bool SqliteTransaction::commit() {
    if (!began_ || done_) {
        return false;
    }
    // A failed COMMIT leaves done_ false, so the destructor still rolls back.
    done_ = db_.exec("COMMIT");
    return done_;
}

} // namespace ov::platform
