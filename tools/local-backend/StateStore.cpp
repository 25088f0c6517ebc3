/*
 * Keeps the back end's state as JSON rows in one SQLite table and writes back only what changed.
 * Opening prepares the file and the table, loading fills a Backend and remembers each row's text
 * in saved_, and saving renders the whole state again and compares it with saved_. Load an
 * existing file before the first save: with saved_ empty, rows that have left the state would not
 * be deleted. The functions that write a row and those that read it must agree on the field names.
 * The port shares the table but stays outside this comparison.
 */
#include "StateStore.h"

#include "Backend.h"
#include "platform/system/PrivateFiles.h"

#include <algorithm>
#include <cstdlib>

namespace ov::localbackend {

namespace {

// open() refuses a file that carries a higher number and stamps this one on the files it accepts.
constexpr int schemaVersion = 1;

// The field names are the stored format and accountFrom reads the same ones; a name changed on one
// side only would load as its default.
nlohmann::json accountJSON(const Account& account) {
    return {{"email", account.email},
            {"password_digest", account.passwordDigest},
            {"token_digest", account.tokenDigest},
            {"api_key_digest", account.apiKeyDigest},
            {"first_name", account.firstName},
            {"user_id", account.userID},
            {"notification_unread", account.notificationUnreadCount},
            {"notifications", account.notifications},
            {"push_token", account.pushToken}};
}

// A field missing from the row takes the default given here, so a row written without it still
// loads.
Account accountFrom(const nlohmann::json& row) {
    Account account;
    account.email = row.value("email", std::string());
    account.passwordDigest = row.value("password_digest", std::string());
    account.tokenDigest = row.value("token_digest", std::string());
    account.apiKeyDigest = row.value("api_key_digest", std::string());
    account.firstName = row.value("first_name", std::string());
    account.userID = row.value("user_id", 0LL);
    account.notificationUnreadCount = row.value("notification_unread", 0);
    // Taken only when it is an array; otherwise the account keeps the value it was constructed
    // with.
    if (row.contains("notifications") && row["notifications"].is_array()) account.notifications = row["notifications"];
    account.pushToken = row.value("push_token", std::string());
    return account;
}

// The owner's e-mail goes into the row because the row's key is the video id alone, and load()
// needs it to find the right library.
nlohmann::json videoJSON(const std::string& email, const LibraryVideo& video) {
    return {{"email", email},
            {"id", video.id},
            {"title", video.title},
            {"created_at", video.createdAt},
            {"delivery_token", video.deliveryToken},
            {"bucket", video.bucket},
            {"key", video.key},
            {"rendered", video.rendered},
            {"virtual_background", video.virtualBackground},
            {"page_id", video.pageID ? nlohmann::json(*video.pageID) : nlohmann::json()},
            {"file", video.file},
            {"play_key", video.playKey}};
}

LibraryVideo videoFrom(const nlohmann::json& row) {
    LibraryVideo video;
    video.id = row.value("id", 0LL);
    video.title = row.value("title", std::string());
    video.createdAt = row.value("created_at", std::string());
    video.deliveryToken = row.value("delivery_token", std::string());
    video.bucket = row.value("bucket", std::string());
    video.key = row.value("key", std::string());
    video.rendered = row.value("rendered", false);
    video.virtualBackground = row.value("virtual_background", false);
    // videoJSON writes null for a video without a page, which fails this test and leaves the
    // optional empty.
    if (row.contains("page_id") && row["page_id"].is_number_integer()) video.pageID = row["page_id"].get<long long>();
    video.file = row.value("file", std::string());
    video.playKey = row.value("play_key", std::string());
    return video;
}

// Ids as keys that sort as numbers.
std::string idKey(long long id) {
    std::string text = std::to_string(id);
    // Pads to 19 digits, the length of the largest long long: 42 becomes seventeen zeros and then
    // 42. Keys are compared as text, so without the zeros "10" would come before "9" and load()
    // would fill the lists in the wrong order.
    return std::string(text.size() < 19 ? 19 - text.size() : 0, '0') + text;
}

} // namespace

// Returns null with the reason in error when a step fails; the half-opened store is then destroyed
// with its unique_ptr.
std::unique_ptr<StateStore> StateStore::open(const std::filesystem::path& folder, std::string& error) {
    if (!platform::makePrivateFolder(folder)) {
        error = "cannot make the folder " + folder.string();
        return nullptr;
    }
    const auto file = folder / "state.sqlite";
    // Done before SQLite opens the file, so that no state is written while others could still have
    // access to it.
    if (!platform::makePrivateFile(file)) {
        error = "cannot make " + file.string() + " private";
        return nullptr;
    }
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<StateStore> store(new StateStore());
    if (auto opened = store->db_.open(file.string()); !opened) {
        error = opened.error()->message + ": " + opened.error()->detail;
        return nullptr;
    }
    // WAL with synchronous NORMAL: a committed transaction is in the log before the commit returns,
    // so killing the process loses none of it.
    if (store->db_.queryText("PRAGMA journal_mode = WAL") != "wal" ||
        !store->db_.exec("PRAGMA synchronous = NORMAL; PRAGMA busy_timeout = 5000")) {
        error = "cannot set up " + file.string() + ": " + store->db_.lastError();
        return nullptr;
    }
    // A new file has user_version 0 and passes. The check has to come before the statement below,
    // which overwrites the number.
    const auto version = store->db_.queryInt("PRAGMA user_version").value_or(0);
    if (version > schemaVersion) {
        error = file.string() + " was written by a newer version (" + std::to_string(version) + ")";
        return nullptr;
    }
    if (!store->db_.exec("CREATE TABLE IF NOT EXISTS records (kind TEXT NOT NULL, key TEXT NOT NULL, "
                         "value TEXT NOT NULL, PRIMARY KEY (kind, key)) WITHOUT ROWID;"
                         "PRAGMA user_version = " +
                         std::to_string(schemaVersion))) {
        error = "cannot make the tables of " + file.string() + ": " + store->db_.lastError();
        return nullptr;
    }
    // The log and shared-memory files SQLite makes beside the database.
    for (const char* suffix : {"-wal", "-shm"}) platform::makePrivate(file.string() + suffix);
    return store;
}

// Builds the full picture that save() compares with saved_. Kind and key together must be unique,
// as a second put under the same pair replaces the first.
StateStore::Rows StateStore::rows(const Backend& backend) {
    Rows rows;
    auto put = [&rows](const std::string& kind, const std::string& key, const nlohmann::json& value) {
        // By default dump() throws on text that is not valid UTF-8; with the replace handler the
        // bad bytes become replacement characters, so one odd title cannot stop the whole save.
        rows[{kind, key}] = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    };
    for (const auto& account : backend.accounts_) put("account", account.email, accountJSON(account));
    for (const auto& [email, videos] : backend.library.videos_) {
        // The key leaves out the owner, so video ids must be unique across all users and not just
        // within one library.
        for (const auto& video : videos) put("video", idKey(video.id), videoJSON(email, video));
    }
    for (const auto& [email, scripts] : backend.teleprompterScripts) {
        for (const auto& script : scripts) {
            // The script is wrapped together with its owner's e-mail, since its id, drawn from one
            // counter for all users, does not tell whose it is.
            put("script", idKey(script.value("id", 0LL)), {{"email", email}, {"script", script}});
        }
    }
    // Walks the operations only, so a status sequence is stored just when an operation of the same
    // name exists.
    for (const auto& [operation, polls] : backend.library.operations) {
        nlohmann::json row = {{"polls", polls}};
        if (const auto sequence = backend.library.statusSequences.find(operation);
            sequence != backend.library.statusSequences.end()) {
            row["statuses"] = sequence->second;
        }
        put("operation", operation, row);
    }
    for (const auto& [order, job] : backend.library.mediaJobs) put("job", idKey(order), job);
    // The account whose sign-in came last: requests sent without any parameter act for it.
    if (!backend.sessionEmail_.empty()) put("session", "current", {{"email", backend.sessionEmail_}});
    // The counters are bare numbers and not objects, which is why load() accepts both. Storing
    // them keeps ids from being handed out again after a restart.
    put("counter", "next_asset_id", backend.library.nextAssetID_);
    put("counter", "next_job_id", backend.library.nextJobID);
    put("counter", "next_script_id", backend.nextScriptID);
    put("counter", "token_counter", backend.tokenCounter_);
    return rows;
}

// Expects a Backend without users' data: videos and scripts are appended, so loading twice would
// double them. When it returns false, the rows read up to then have already been applied.
bool StateStore::load(Backend& backend, std::string& error) {
    auto query = db_.prepare("SELECT kind, key, value FROM records ORDER BY kind, key");
    std::vector<Account> accounts;
    while (query.step()) {
        const std::string kind = query.text(0).value_or("");
        const std::string key = query.text(1).value_or("");
        const std::string text = query.text(2).value_or("");
        // It must also stay out of saved_: rows() makes no "setting" row, so save() would take the
        // port for a deleted record.
        if (kind == "setting") continue; // the port: not part of the users' state
        // Keeps the text exactly as read, so a row whose content renders the same is not written
        // again.
        saved_[{kind, key}] = text;
        // With exceptions turned off, broken JSON gives a discarded value, which is neither an
        // object nor a number and so ends in the error below.
        const auto row = nlohmann::json::parse(text, nullptr, false);
        if (!row.is_object() && !row.is_number()) {
            error = "the record " + kind + " " + key + " is not readable";
            return false;
        }
        if (kind == "account") {
            // Collected apart because the rows arrive sorted by e-mail, while accounts_ is kept in
            // the order of the user ids.
            accounts.push_back(accountFrom(row));
        } else if (kind == "video") {
            // The padded keys arrive in ascending order, so each user's videos are appended by
            // rising id.
            backend.library.videos_[row.value("email", std::string())].push_back(videoFrom(row));
        } else if (kind == "script" && row.contains("script")) {
            backend.teleprompterScripts[row.value("email", std::string())].push_back(row["script"]);
        } else if (kind == "operation") {
            backend.library.operations[key] = row.value("polls", 0);
            if (row.contains("statuses"))
                backend.library.statusSequences[key] = row["statuses"].get<std::vector<int>>();
        } else if (kind == "job") {
            // Undoes idKey: atoll reads the leading zeros as part of a decimal number, so
            // seventeen zeros and 42 give 42.
            backend.library.mediaJobs[std::atoll(key.c_str())] = row;
        } else if (kind == "session") {
            backend.sessionEmail_ = row.value("email", std::string());
        } else if (kind == "counter" && row.is_number_integer()) {
            // A counter without a row keeps the value the Backend started with.
            if (key == "next_asset_id") backend.library.nextAssetID_ = row.get<long long>();
            if (key == "next_script_id") backend.nextScriptID = row.get<long long>();
            if (key == "next_job_id") backend.library.nextJobID = row.get<long long>();
            if (key == "token_counter") backend.tokenCounter_ = row.get<unsigned long long>();
        }
    }
    // The loop ends both after the last row and on a read error; this tells the two apart, so a
    // partial read does not pass for the full state.
    if (query.failed()) {
        error = "cannot read the state: " + db_.lastError();
        return false;
    }
    // Accounts in the order they were made.
    std::sort(accounts.begin(), accounts.end(), [](const Account& a, const Account& b) { return a.userID < b.userID; });
    backend.accounts_ = std::move(accounts);
    return true;
}

// Returns true without touching the database when nothing changed. After a failure saved_ is left
// as it was, so the next call finds the same differences and tries them again.
bool StateStore::save(const Backend& backend, std::string& error) {
    Rows now = rows(backend);
    if (now == saved_) return true;
    platform::SqliteTransaction transaction(db_);
    if (!transaction.began()) {
        error = db_.lastError();
        return false;
    }
    for (const auto& [id, value] : now) {
        const auto before = saved_.find(id);
        // Only new rows and rows with different text go on to the upsert; editing one script among
        // a hundred writes one script row.
        if (before != saved_.end() && before->second == value) continue;
        auto statement = db_.prepare(
            "INSERT INTO records (kind, key, value) VALUES (?, ?, ?) "
            "ON CONFLICT (kind, key) DO UPDATE SET value = excluded.value");
        statement.bind(1, id.first);
        statement.bind(2, id.second);
        statement.bind(3, value);
        if (!statement.run()) {
            error = db_.lastError();
            return false;
        }
    }
    // What was saved before but is no longer in the state is removed, such as a script the user
    // deleted.
    for (const auto& [id, value] : saved_) {
        if (now.count(id)) continue;
        auto statement = db_.prepare("DELETE FROM records WHERE kind = ? AND key = ?");
        statement.bind(1, id.first);
        statement.bind(2, id.second);
        if (!statement.run()) {
            error = db_.lastError();
            return false;
        }
    }
    if (!transaction.commit()) {
        error = db_.lastError();
        return false;
    }
    // Only after the commit, since saved_ has to mirror what the file really holds.
    saved_ = std::move(now);
    return true;
}

std::optional<int> StateStore::lastPort() {
    const auto port = db_.queryInt("SELECT value FROM records WHERE kind = 'setting' AND key = 'port'");
    // Only 1 to 65535 can be a port; anything else counts as none remembered.
    if (!port || *port <= 0 || *port > 65535) return std::nullopt;
    return static_cast<int>(*port);
}

// Writes straight to the table, outside save() and saved_. The upsert keeps a single port row,
// with the number stored as text like the other values.
void StateStore::rememberPort(int port) {
    auto statement = db_.prepare(
        "INSERT INTO records (kind, key, value) VALUES ('setting', 'port', ?) "
        "ON CONFLICT (kind, key) DO UPDATE SET value = excluded.value");
    statement.bind(1, std::to_string(port));
    statement.run();
}

} // namespace ov::localbackend
