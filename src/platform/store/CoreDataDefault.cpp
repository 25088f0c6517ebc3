/*
 * Keeps recordings, their video records, upload states and file chunks in an SQLite file, with
 * every use of the connection after construction going through one serial queue. Opening is the
 * first task on that queue; it sets a damaged file aside and falls back to a database in memory
 * when the disk gives nothing usable. Tables of column descriptions drive shared insert, update
 * and select helpers, so the SQL text and the parameter positions come from the same list. Most
 * public methods wrap one such helper in onQueue and block until it has run, while async lets the
 * caller go on.
 */
#include "platform/store/CoreDataDefault.h"

#include "platform/Log.h"
#include "platform/store/StoreSchema.h"
#include "platform/system/PrivateFiles.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>

namespace ov::platform {

namespace {

// How one attribute travels between a row value and its column.
template <class Row> struct Column {
    // Kept as a bare pointer and pasted into SQL text, so it has to be a string literal that names
    // a real column.
    const char* name;
    // The index is SQLite's own: bind parameters count from 1, whereas the result columns that
    // `read` is given count from 0.
    std::function<void(SqliteStatement&, int, const Row&)> bind;
    std::function<void(const SqliteStatement&, int, Row&)> read;
};

// Picks the pair of conversions from the member's type at compile time, so a table entry needs
// just a name and a member pointer. The lambdas hold the member pointer and no row, which lets one
// static table serve any number of rows.
template <class Row, class T> Column<Row> col(const char* name, T Row::*member) {
    Column<Row> c{name, {}, {}};
    if constexpr (std::is_same_v<T, bool>) {
        c.bind = [member](SqliteStatement& s, int i, const Row& r) { s.bind(i, std::int64_t{r.*member ? 1 : 0}); };
        // Flags are written as 1 or 0, but any non-zero column value reads as true.
        c.read = [member](const SqliteStatement& s, int i, Row& r) { r.*member = s.int64(i) != 0; };
    } else if constexpr (std::is_same_v<T, float>) {
        c.bind = [member](SqliteStatement& s, int i, const Row& r) { s.bind(i, static_cast<double>(r.*member)); };
        // SQLite stores reals as doubles. Each float has an exact double, so a finite value
        // written and read back is unchanged by the two casts.
        c.read = [member](const SqliteStatement& s, int i, Row& r) { r.*member = static_cast<float>(s.real(i)); };
    } else if constexpr (std::is_integral_v<T>) {
        c.bind = [member](SqliteStatement& s, int i, const Row& r) { s.bind(i, static_cast<std::int64_t>(r.*member)); };
        // The column holds 64 bits whatever T is, so a value outside T's range would be narrowed
        // by this cast.
        c.read = [member](const SqliteStatement& s, int i, Row& r) { r.*member = static_cast<T>(s.int64(i)); };
    } else if constexpr (std::is_same_v<T, std::string>) {
        c.bind = [member](SqliteStatement& s, int i, const Row& r) { s.bind(i, r.*member); };
        // NULL and an empty string both read as "" here. An attribute that must tell them apart
        // needs an optional string member, which takes the next branch.
        c.read = [member](const SqliteStatement& s, int i, Row& r) { r.*member = s.text(i).value_or(""); };
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
        c.bind = [member](SqliteStatement& s, int i, const Row& r) { s.bind(i, r.*member); };
        c.read = [member](const SqliteStatement& s, int i, Row& r) { r.*member = s.text(i); };
    } else {
        // A member of any other type stops the build here instead of being stored in some
        // unplanned way.
        static_assert(std::is_same_v<T, std::optional<ObjectID>>);
        c.bind = [member](SqliteStatement& s, int i, const Row& r) { s.bind(i, r.*member); };
        c.read = [member](const SqliteStatement& s, int i, Row& r) {
            // NULL is asked for first, since SQLite's integer read of a NULL column gives 0, which
            // would look like a key.
            r.*member = s.isNull(i) ? std::nullopt : std::optional<ObjectID>(s.int64(i));
        };
    }
    return c;
}

template <class Row> struct Table {
    const char* name;
    std::vector<Column<Row>> columns;
};

using RC = RecordConfiguration;
// This list is what is saved and loaded: a member missing from it would be neither written nor
// read back. The key is left out because the database assigns it and the helpers handle it as pk.
// Reordering entries is harmless, as names and positions are both taken from the list.
const Table<RC>& recordConfigurationTable() {
    static const Table<RC> t{"RecordConfiguration",
                             {col("id", &RC::id),
                              col("audioSource", &RC::audioSource),
                              col("resolution", &RC::resolution),
                              col("webcamPosition", &RC::webcamPosition),
                              col("webcamShape", &RC::webcamShape),
                              col("webcamSize", &RC::webcamSize),
                              col("initiator", &RC::initiator),
                              col("aspectRatio", &RC::aspectRatio),
                              col("width", &RC::width),
                              col("height", &RC::height),
                              col("videoBitRate", &RC::videoBitRate),
                              col("webcamBitRate", &RC::webcamBitRate),
                              col("fileDirectory", &RC::fileDirectory),
                              col("concatenatedVideoURL", &RC::concatenatedVideoURL),
                              col("isAudioAvailable", &RC::isAudioAvailable),
                              col("isError", &RC::isError),
                              col("isHighlights", &RC::isHighlights),
                              col("isPseudoWebcam", &RC::isPseudoWebcam),
                              col("isScreenRecord", &RC::isScreenRecord),
                              col("isSeparateLayer", &RC::isSeparateLayer),
                              col("isStartedRecording", &RC::isStartedRecording),
                              col("isStopped", &RC::isStopped),
                              col("isSystemAudio", &RC::isSystemAudio),
                              col("isWebcamRecord", &RC::isWebcamRecord),
                              col("canShowSendViaGmail", &RC::canShowSendViaGmail),
                              col("ownerUserID", &RC::ownerUserID),
                              col("ownerEmail", &RC::ownerEmail)}};
    return t;
}

const Table<S3Video>& s3VideoTable() {
    // The last entry, recordConfiguration, is the link to the recording, and inserting a newer
    // video for the same recording sets it to NULL in the older row.
    static const Table<S3Video> t{
        "S3Video",
        {col("assetID", &S3Video::assetID), col("authoringID", &S3Video::authoringID),
         col("authoringAssetID", &S3Video::authoringAssetID), col("screenID", &S3Video::screenID),
         col("webcamID", &S3Video::webcamID), col("allowedTime", &S3Video::allowedTime),
         col("bucketID", &S3Video::bucketID), col("uploadScreenID", &S3Video::uploadScreenID),
         col("uploadWebcamID", &S3Video::uploadWebcamID), col("deliveryToken", &S3Video::deliveryToken),
         col("resolution", &S3Video::resolution), col("url", &S3Video::url), col("shareURL", &S3Video::shareURL),
         col("embedLink", &S3Video::embedLink), col("embeddedPreviewLink", &S3Video::embeddedPreviewLink),
         col("publicThumbnail", &S3Video::publicThumbnail), col("publicPlayThumbnail", &S3Video::publicPlayThumbnail),
         col("isGuestUser", &S3Video::isGuestUser), col("recordConfiguration", &S3Video::recordConfiguration)}};
    return t;
}

const Table<VideoStatus>& videoStatusTable() {
    static const Table<VideoStatus> t{
        "VideoStatus",
        {col("isUploaded", &VideoStatus::isUploaded), col("isCompressStarted", &VideoStatus::isCompressStarted),
         col("isCompressFinished", &VideoStatus::isCompressFinished),
         col("isRenderingStarted", &VideoStatus::isRenderingStarted),
         col("isRenderingFinished", &VideoStatus::isRenderingFinished),
         col("isRecordingCancelled", &VideoStatus::isRecordingCancelled), col("s3Video", &VideoStatus::s3Video)}};
    return t;
}

const Table<VideoChunk>& videoChunkTable() {
    static const Table<VideoChunk> t{
        "VideoChunk",
        {col("fileURL", &VideoChunk::fileURL), col("fileOffset", &VideoChunk::fileOffset),
         col("isUploaded", &VideoChunk::isUploaded), col("failureCount", &VideoChunk::failureCount),
         col("recordConfiguration", &VideoChunk::recordConfiguration)}};
    return t;
}

const char* tableName(StoreEntity entity) {
    // There is no default case, so compilers that check enum switches can warn when a new entity
    // has no table here.
    switch (entity) {
    case StoreEntity::recordConfiguration:
        return "RecordConfiguration";
    case StoreEntity::s3Video:
        return "S3Video";
    case StoreEntity::videoStatus:
        return "VideoStatus";
    case StoreEntity::videoChunk:
        return "VideoChunk";
    }
    return "RecordConfiguration";
}

// A column name cannot be a bound parameter, so a flag is turned into a literal that goes into the
// SQL text. The names have to match those in videoStatusTable.
const char* flagColumn(VideoStatusFlag flag) {
    switch (flag) {
    case VideoStatusFlag::isUploaded:
        return "isUploaded";
    case VideoStatusFlag::isCompressStarted:
        return "isCompressStarted";
    case VideoStatusFlag::isCompressFinished:
        return "isCompressFinished";
    case VideoStatusFlag::isRenderingStarted:
        return "isRenderingStarted";
    case VideoStatusFlag::isRenderingFinished:
        return "isRenderingFinished";
    case VideoStatusFlag::isRecordingCancelled:
        return "isRecordingCancelled";
    }
    return "isUploaded";
}

// Inserts a row; returns its new key, or 0.
template <class Row> ObjectID insertRow(SqliteDatabase& db, const Table<Row>& table, const Row& row) {
    // Names and marks grow together. For VideoChunk this yields "INSERT INTO VideoChunk (fileURL,
    // fileOffset, isUploaded, failureCount, recordConfiguration) VALUES (?, ?, ?, ?, ?)".
    std::string names;
    std::string marks;
    for (const auto& c : table.columns) {
        names += std::string(names.empty() ? "" : ", ") + c.name;
        marks += marks.empty() ? "?" : ", ?";
    }
    auto st = db.prepare(std::string("INSERT INTO ") + table.name + " (" + names + ") VALUES (" + marks + ")");
    int i = 1;
    for (const auto& c : table.columns) {
        c.bind(st, i++, row);
    }
    // Keys that SQLite hands out itself start at 1, which leaves 0 free to mean failure.
    return st.run() ? db.lastInsertRowId() : 0;
}

// Writes all listed columns, not just the changed ones, so an old copy of a row overwrites
// whatever was stored since it was read. For one or two attributes setColumn avoids that.
template <class Row> bool updateRow(SqliteDatabase& db, const Table<Row>& table, const Row& row) {
    std::string sets;
    for (const auto& c : table.columns) {
        sets += std::string(sets.empty() ? "" : ", ") + c.name + " = ?";
    }
    auto st = db.prepare(std::string("UPDATE ") + table.name + " SET " + sets + " WHERE pk = ?");
    int i = 1;
    for (const auto& c : table.columns) {
        c.bind(st, i++, row);
    }
    // The loop left i one past the last SET parameter. S3Video has 19 columns, so its key is bound
    // as parameter 20.
    st.bind(i, row.objectID);
    // A statement that matches no row still runs without an error. Asking for exactly one changed
    // row turns an unknown key into false.
    return st.run() && db.changes() == 1;
}

// Rows of `table` that match `where` (SQL with at most one parameter, the key given).
template <class Row> std::vector<Row> selectRows(SqliteDatabase& db, const Table<Row>& table, const std::string& where,
                                                 std::optional<ObjectID> parameter = std::nullopt) {
    // The key is selected first and the table's columns follow in list order, which the reading
    // loop below depends on.
    std::string names = "pk";
    for (const auto& c : table.columns) {
        names += std::string(", ") + c.name;
    }
    auto st = db.prepare("SELECT " + names + " FROM " + table.name + " " + where);
    if (parameter) {
        st.bind(1, *parameter);
    }
    std::vector<Row> rows;
    while (st.step()) {
        Row row;
        row.objectID = st.int64(0);
        // Result column 0 is pk, so the table's own columns begin at 1.
        int i = 1;
        for (const auto& c : table.columns) {
            c.read(st, i++, row);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// The clause is extended with " LIMIT 1", so `where` must not bring a LIMIT of its own. No match
// gives nullopt, and if several rows match without an ORDER BY, which one comes back is up to
// SQLite.
template <class Row> std::optional<Row> selectOne(SqliteDatabase& db, const Table<Row>& table, const std::string& where,
                                                  ObjectID parameter) {
    auto rows = selectRows(db, table, where + " LIMIT 1", parameter);
    if (rows.empty()) {
        return std::nullopt;
    }
    return std::move(rows.front());
}

// UTC to the second, so a change of time zone does not disturb the order of the names. The text
// has 15 characters and fits the buffer with its terminator.
std::string fileTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// Refusals of the store's own checks that mean the content itself is unusable (a failed
// integrity check, a layout of a newer version); SQLite's own codes are all positive.
constexpr std::int64_t unusableContent = -1;

// Another connection holds the file (a second program, one recovering the journal): waiting
// helps, the file is sound.
bool isBusy(const Failure& failure) {
    // SQLite's extended codes carry the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY. The test for a positive code keeps the store's own -1,
    // which masks to 255, out of the comparison.
    const auto primary = failure.code & 0xff;
    return failure.code > 0 && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

// The file is not a database, or one that is damaged: only then is it set aside. A full disk,
// a read-only or unreachable file or one without locking says nothing about its content.
bool isDamaged(const Failure& failure) {
    const auto primary = failure.code & 0xff;
    return failure.code == unusableContent ||
           (failure.code > 0 && (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT));
}

// Moves the file and its journal files aside; returns where the file went.
std::filesystem::path moveAside(const std::filesystem::path& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path target = file.string() + ".unreadable-" + fileTimestamp();
    // The stamp has a resolution of one second, so a second file set aside within it finds the
    // name taken and gets "-2", the next one "-3".
    for (int n = 2; fs::exists(target, ec); ++n) {
        target = file.string() + ".unreadable-" + fileTimestamp() + "-" + std::to_string(n);
    }
    // The empty suffix is the database itself. The journals keep their endings after the new name,
    // because SQLite finds them by appending "-wal" and "-shm" to the database's path; the moved
    // set still belongs together, and the new store does not meet the old journal.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const fs::path from = file.string() + suffix;
        if (fs::exists(from, ec)) {
            fs::rename(from, target.string() + suffix, ec);
        }
    }
    return target;
}

} // namespace

// file_ is built from folder_, so folder_ has to stay declared before it in the class.
CoreDataDefault::CoreDataDefault(std::filesystem::path folder)
    : folder_(std::move(folder)), file_(folder_ / fileName), queue_(std::make_unique<SerialQueue>(queueLabel)) {
    // Opened (and checked) on the store's queue while the caller goes on: every use of the
    // store runs on that queue after it, so none finds it unopened.
    queue_->async([this] { open(); });
}

CoreDataDefault::~CoreDataDefault() {
    // Runs after everything queued before it, so queued work still finds the database open.
    queue_->sync([this] { saveChangesToDB(); });
    // The queue goes before the connection, so that no task is left to use db_ when it is closed.
    queue_.reset();
    db_.close();
}

// The flag is written on the queue by open(). Reading it there avoids a race and also waits until
// opening has finished, so the answer is never a premature false. The two getters below work the
// same way.
bool CoreDataDefault::isInMemory() const {
    bool result = false;
    queue_->sync([&] { result = inMemory_; });
    return result;
}

bool CoreDataDefault::wasReplaced() const {
    bool result = false;
    queue_->sync([&] { result = replaced_; });
    return result;
}

std::optional<std::string> CoreDataDefault::openFailure() const {
    std::optional<std::string> result;
    queue_->sync([&] { result = openFailure_; });
    return result;
}

// Opens one path and checks, configures and migrates it, in that order. On success db_ stays open;
// a refusal after the open closes it again, so the caller can rename the file or try once more.
// The failure's code decides what follows: isBusy leads to another try, isDamaged to the file
// being set aside.
Expected<NoValue, Failure> CoreDataDefault::tryOpen(const std::filesystem::path& path) {
    if (path != ":memory:") {
        // The store holds delivery tokens and share links: it is the user's alone. SQLite gives
        // its journal files the database file's mode, so the file is made 0600 before SQLite
        // opens it; files an earlier version made are tightened.
        makePrivateFile(path);
        for (const char* journal : {"-wal", "-shm"}) makePrivate(path.string() + journal);
    }
    if (auto opened = db_.open(path.string()); !opened) {
        return *opened.error();
    }
    // Everything that can refuse the file only reads it, so a refused file is set aside as
    // it was. A file that is not a database fails on its first read, here.
    auto refuse = [this](Failure failure) {
        // The failure is a by-value parameter, so db_.failure() at the call has already read
        // SQLite's error before the connection that holds it is closed.
        db_.close();
        return failure;
    };
    // First of all: a file another connection holds is waited for, not taken for damaged.
    if (!db_.exec("PRAGMA busy_timeout = " + std::to_string(busyTimeout.count()))) {
        return refuse(db_.failure("cannot set the connection up"));
    }
    // There are two ways to fail: no answer, where SQLite's own code tells a lock from a file that
    // is no database, and an answer other than "ok", which describes the damage and gets the
    // store's code for unusable content.
    const auto check = db_.queryText("PRAGMA quick_check");
    if (!check) {
        return refuse(db_.failure("not a usable database"));
    }
    if (*check != "ok") {
        return refuse(Failure{"damaged", *check, unusableContent});
    }
    const auto version = db_.queryInt("PRAGMA user_version");
    if (!version) {
        return refuse(db_.failure("cannot read the layout version"));
    }
    // A new file has version 0 and passes. With a current version of 3, files at 0 to 3 go on to
    // migrate, while one at 4 is refused, since this program does not know its layout.
    if (*version > StoreSchema::currentVersion()) {
        return refuse(
            Failure{"written by a newer version (layout " + std::to_string(*version) + ")", {}, unusableContent});
    }
    const auto mode = db_.queryText("PRAGMA journal_mode = WAL");
    // SQLite answers with the mode now in effect and may keep the old one without reporting an
    // error, so the text is compared. A database in memory cannot use WAL and is excused.
    if (!mode || (*mode != "wal" && path != ":memory:")) {
        return refuse(db_.failure("cannot use a write-ahead journal"));
    }
    // FULL: a committed row also survives a power cut, not only a crash of the process.
    if (!db_.exec("PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON")) {
        return refuse(db_.failure("cannot set the connection up"));
    }
    // Comes last, when the file has passed its checks and foreign keys are on. That setting, like
    // the busy timeout and synchronous, belongs to the connection and not to the file, so it is
    // made at each open.
    if (auto migrated = StoreSchema::migrate(db_); !migrated) {
        return refuse(*migrated.error());
    }
    return NoValue{};
}

// Runs on the store's queue, so calls that need a result block for as long as this waits.
Expected<NoValue, Failure> CoreDataDefault::tryOpenWaiting(const std::filesystem::path& path) {
    // Each try waits `busyTimeout` for a lock; a holder that keeps it longer (a second
    // program's long transaction, the recovery of a large journal) is waited for again, up to
    // `busyPatience` in all.
    const auto deadline = std::chrono::steady_clock::now() + busyPatience;
    for (bool told = false;; told = true) {
        auto opened = tryOpen(path);
        // The deadline is looked at after a try, so there is at least one, and the last may run
        // past busyPatience. Failures other than a lock return at once, as waiting would not cure
        // them.
        if (opened || !isBusy(*opened.error()) || std::chrono::steady_clock::now() >= deadline) {
            return opened;
        }
        if (!told) {
            log(LogLevel::warning, "store",
                "The recording store is in use by another connection (" + opened.error()->text() + "); waiting");
        }
        // SQLite does not apply the busy timeout to every lock conflict, SQLITE_LOCKED being one
        // it skips. The pause keeps such quick failures from turning the loop into a spin.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

// Ends in one of three ways. The file opens, and no flag is touched; a damaged file is replaced,
// which sets replaced_ and openFailure_; or rows go to memory, which sets inMemory_ and
// openFailure_. openFailure_ can therefore hold text while the store on disk works, and inMemory_
// is what tells the two apart.
void CoreDataDefault::open() {
    std::error_code ec;
    makePrivateFolder(folder_);
    const std::string url = "file://" + file_.string();
    log(LogLevel::info, "store", "Persistent Store Path: " + url);
    const auto opened = tryOpenWaiting(file_);
    if (opened) {
        log(LogLevel::info, "store", "Persistent Store successfully added at: " + url);
        return;
    }
    const std::string error = opened.error()->text();
    log(LogLevel::error, "store", "Persistent Store Error: " + error);
    std::string report = "The recording store " + file_.string() + " could not be opened (" + error + ")";
    // Where there is no file, there is nothing to keep or move, and the code goes straight to
    // memory.
    if (std::filesystem::exists(file_, ec)) {
        if (!isDamaged(*opened.error())) {
            // Sound as far as anyone can tell (held by another program, a full disk, a file
            // system that refuses the journal): it stays as it is for a later start.
            report += "; it was left as it is";
        } else {
            const auto aside = moveAside(file_);
            report += "; it was moved to " + aside.string() +
                      " and a new store was created. Recordings whose folders are still there are picked up again";
            // The old name is free after the move, so this try creates an empty database there and
            // migrate gives it its layout.
            const auto retried = tryOpenWaiting(file_);
            if (retried) {
                replaced_ = true;
                openFailure_ = report;
                log(LogLevel::warning, "store", report);
                return;
            }
            report += ", which failed too (" + retried.error()->text() + ")";
        }
    }
    // Nothing usable on disk: keep rows in memory for this run and say so.
    inMemory_ = true;
    // The same checks run for the database in memory. If even this fails, the store has no open
    // database, and the report says so.
    if (const auto memory = tryOpen(":memory:"); !memory) {
        report += "; no store in memory either (" + memory.error()->text() + ")";
    }
    report += "; recordings of this session are kept in memory only";
    openFailure_ = report;
    log(LogLevel::error, "store", report);
}

// Runs the task on the queue and hands its result back. sync returns after the task has ended,
// which is why callers may capture their locals by reference. The optional lets T be built inside
// the task without a default constructor. Calls can nest, as in the destructor, so
// SerialQueue::sync has to run in place when it is already on the queue.
template <class T> T CoreDataDefault::onQueue(const std::function<T()>& task) {
    std::optional<T> result;
    queue_->sync([&] { result.emplace(task()); });
    return std::move(*result);
}

// lastError belongs to the connection's latest call, so this must be called on the queue straight
// after the failed step, before another statement replaces the message.
void CoreDataDefault::reportWriteFailure(const char* what) {
    log(LogLevel::error, "store", std::string(what) + " failed: " + db_.lastError());
}

void CoreDataDefault::async(std::function<void(CoreDataDefault&)> task) {
    // The task captures `this`; the destructor's sync lets tasks queued before it finish first. A
    // task may call the store's blocking methods, which then nest on the queue.
    queue_->async([this, task = std::move(task)] { task(*this); });
}

// Single writes commit as they run, so their rows do not depend on this call. False means that the
// store is in memory or the checkpoint failed, not that rows were lost.
bool CoreDataDefault::saveChangesToDB() {
    return onQueue<bool>([this] {
        if (inMemory_) {
            return false;
        }
        // Copies the journal into the file and empties it; with an empty journal nothing is written.
        return db_.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    });
}

std::optional<RecordConfiguration> CoreDataDefault::insert(RecordConfiguration row) {
    return onQueue<std::optional<RecordConfiguration>>([&]() -> std::optional<RecordConfiguration> {
        // Whatever key the caller's row carried is replaced by the new one, so the returned copy
        // is the one to use for later updates.
        row.objectID = insertRow(db_, recordConfigurationTable(), row);
        if (row.objectID == 0) {
            reportWriteFailure("adding a recording");
            return std::nullopt;
        }
        return row;
    });
}

bool CoreDataDefault::update(const RecordConfiguration& row) {
    return onQueue<bool>([&] {
        const bool ok = updateRow(db_, recordConfigurationTable(), row);
        if (!ok) {
            reportWriteFailure("updating a recording");
        }
        return ok;
    });
}

std::optional<RecordConfiguration> CoreDataDefault::recordConfiguration(ObjectID objectID) {
    return onQueue<std::optional<RecordConfiguration>>(
        [&] { return selectOne(db_, recordConfigurationTable(), "WHERE pk = ?", objectID); });
}

std::vector<RecordConfiguration> CoreDataDefault::recordConfigurations() {
    return onQueue<std::vector<RecordConfiguration>>(
        [&] { return selectRows(db_, recordConfigurationTable(), "ORDER BY pk"); });
}

std::optional<VideoChunk> CoreDataDefault::insert(VideoChunk row) {
    return onQueue<std::optional<VideoChunk>>([&]() -> std::optional<VideoChunk> {
        row.objectID = insertRow(db_, videoChunkTable(), row);
        if (row.objectID == 0) {
            reportWriteFailure("adding a chunk");
            return std::nullopt;
        }
        return row;
    });
}

// Changes one attribute in place, so callers need no full row and cannot overwrite its other
// columns with old values. `what` is used for the log alone.
bool CoreDataDefault::setColumn(const char* table, const char* column, std::int64_t value, ObjectID objectID,
                                const char* what) {
    return onQueue<bool>([&] {
        // Table and column names come from fixed lists in this file, never from a caller's text.
        auto st = db_.prepare(std::string("UPDATE ") + table + " SET " + column + " = ? WHERE pk = ?");
        st.bind(1, value);
        st.bind(2, objectID);
        // pk names at most one row, so the count is 1, or 0 when the row is gone, which is
        // reported as a failure.
        const bool ok = st.run() && db_.changes() == 1;
        if (!ok) {
            reportWriteFailure(what);
        }
        return ok;
    });
}

bool CoreDataDefault::setChunkUploaded(ObjectID chunk, bool uploaded) {
    return setColumn("VideoChunk", "isUploaded", uploaded ? 1 : 0, chunk, "marking a chunk uploaded");
}

// Stores the number given and does not add to it: the caller does the counting, and repeating a
// call with 2 leaves 2.
bool CoreDataDefault::setChunkFailureCount(ObjectID chunk, std::int16_t failureCount) {
    return setColumn("VideoChunk", "failureCount", failureCount, chunk, "counting a chunk's failure");
}

std::optional<VideoChunk> CoreDataDefault::videoChunk(ObjectID objectID) {
    return onQueue<std::optional<VideoChunk>>(
        [&] { return selectOne(db_, videoChunkTable(), "WHERE pk = ?", objectID); });
}

std::vector<VideoChunk> CoreDataDefault::videoChunks(ObjectID recordConfiguration) {
    return onQueue<std::vector<VideoChunk>>([&] {
        // Chunks come in file order, uploaded ones included. Equal offsets fall back to the key:
        // offsets 100, 0 and 100 with keys 5, 6 and 7 come out as 6, 5, 7.
        return selectRows(db_, videoChunkTable(), "WHERE recordConfiguration = ? ORDER BY fileOffset, pk",
                          recordConfiguration);
    });
}

// Adds a video and its status row in one transaction, so that a committed video has a status for
// uploadStatusOf to find. The status starts with its default values and points to the video's new
// key.
std::optional<S3Video> CoreDataDefault::insert(S3Video row, VideoStatus* statusOut) {
    return onQueue<std::optional<S3Video>>([&]() -> std::optional<S3Video> {
        SqliteTransaction tx(db_);
        if (!tx.began()) {
            reportWriteFailure("adding a video record");
            return std::nullopt;
        }
        // A recording has one current video. An earlier one loses its link but stays in the table,
        // so s3VideoOf finds the new row while s3Videos still lists both.
        if (row.recordConfiguration) {
            auto st = db_.prepare("UPDATE S3Video SET recordConfiguration = NULL WHERE recordConfiguration = ?");
            st.bind(1, *row.recordConfiguration);
            st.run();
        }
        row.objectID = insertRow(db_, s3VideoTable(), row);
        VideoStatus status;
        status.s3Video = row.objectID;
        // Without a video key no status is inserted and its key stays 0, so the single test below
        // covers a failure of either insert. Commit is tried only when both rows exist.
        status.objectID = row.objectID != 0 ? insertRow(db_, videoStatusTable(), status) : 0;
        if (status.objectID == 0 || !tx.commit()) {
            reportWriteFailure("adding a video record");
            return std::nullopt;
        }
        // Filled after the commit, so the caller is not given the key of a status that was not
        // kept.
        if (statusOut != nullptr) {
            *statusOut = status;
        }
        return row;
    });
}

// Writes the link to the recording too. Saving an old copy of a video that a newer one has since
// replaced would bring its former link back.
bool CoreDataDefault::update(const S3Video& row) {
    return onQueue<bool>([&] {
        const bool ok = updateRow(db_, s3VideoTable(), row);
        if (!ok) {
            reportWriteFailure("updating a video record");
        }
        return ok;
    });
}

std::optional<S3Video> CoreDataDefault::s3Video(ObjectID objectID) {
    return onQueue<std::optional<S3Video>>([&] { return selectOne(db_, s3VideoTable(), "WHERE pk = ?", objectID); });
}

std::optional<S3Video> CoreDataDefault::s3VideoOf(ObjectID recordConfiguration) {
    return onQueue<std::optional<S3Video>>(
        [&] { return selectOne(db_, s3VideoTable(), "WHERE recordConfiguration = ?", recordConfiguration); });
}

std::vector<S3Video> CoreDataDefault::s3Videos() {
    return onQueue<std::vector<S3Video>>([&] { return selectRows(db_, s3VideoTable(), "ORDER BY pk"); });
}

std::optional<VideoStatus> CoreDataDefault::uploadStatusOf(ObjectID s3Video) {
    return onQueue<std::optional<VideoStatus>>(
        [&] { return selectOne(db_, videoStatusTable(), "WHERE s3Video = ?", s3Video); });
}

// `videoStatus` is the key of the status row, not of the video it belongs to; uploadStatusOf leads
// from one to the other.
bool CoreDataDefault::setStatusFlag(ObjectID videoStatus, VideoStatusFlag flag, bool value) {
    return setColumn("VideoStatus", flagColumn(flag), value ? 1 : 0, videoStatus, "setting a video status flag");
}

// Gathers the recordings with work left, along with what is needed to resume each one. The queries
// share one queue task, so no other call to this store can change rows between them.
std::vector<UnfinishedUpload> CoreDataDefault::unfinishedUploads() {
    return onQueue<std::vector<UnfinishedUpload>>([&] {
        std::vector<UnfinishedUpload> result;
        // The condition looks for a video that is finished or cancelled and keeps the recordings
        // without one. A recording that has no video yet, or whose video has no status, therefore
        // counts as unfinished.
        const auto configurations = selectRows(
            db_, recordConfigurationTable(),
            "WHERE NOT EXISTS (SELECT 1 FROM S3Video v JOIN VideoStatus s ON s.s3Video = v.pk "
            "WHERE v.recordConfiguration = RecordConfiguration.pk AND (s.isUploaded OR s.isRecordingCancelled)) "
            "ORDER BY pk");
        for (const auto& configuration : configurations) {
            UnfinishedUpload upload;
            upload.recordConfiguration = configuration;
            upload.s3Video = selectOne(db_, s3VideoTable(), "WHERE recordConfiguration = ?", configuration.objectID);
            // uploadStatus stays empty when there is no video to look it up by.
            if (upload.s3Video) {
                upload.uploadStatus = selectOne(db_, videoStatusTable(), "WHERE s3Video = ?", upload.s3Video->objectID);
            }
            // With chunks at 0, 100 and 200 and the first uploaded, this gives those at 100 and
            // 200. The list can be empty for a recording that is still unfinished, when its chunks
            // are up but the video is not marked uploaded.
            upload.pendingChunks = selectRows(
                db_, videoChunkTable(), "WHERE recordConfiguration = ? AND NOT isUploaded ORDER BY fileOffset, pk",
                configuration.objectID);
            result.push_back(std::move(upload));
        }
        return result;
    });
}

bool CoreDataDefault::remove(StoreEntity entity, ObjectID objectID) {
    return onQueue<bool>([&] {
        auto st = db_.prepare(std::string("DELETE FROM ") + tableName(entity) + " WHERE pk = ?");
        st.bind(1, objectID);
        // Unlike updateRow, this does not look at the number of changed rows, so deleting a key
        // that does not exist is no failure. Foreign keys are on, so the schema's rules for rows
        // that refer to this one apply.
        const bool ok = st.run();
        if (!ok) {
            reportWriteFailure("deleting a row");
        }
        return ok;
    });
}

bool CoreDataDefault::removeAll(StoreEntity entity) {
    return onQueue<bool>([&] {
        // An empty table is no failure either; the result tells whether the statement ran, not
        // whether there were rows.
        const bool ok = db_.exec(std::string("DELETE FROM ") + tableName(entity));
        if (!ok) {
            reportWriteFailure("deleting rows");
        }
        return ok;
    });
}

// A query that fails also gives 0, so 0 alone does not prove that the table is empty.
std::int64_t CoreDataDefault::count(StoreEntity entity) {
    return onQueue<std::int64_t>(
        [&] { return db_.queryInt(std::string("SELECT count(*) FROM ") + tableName(entity)).value_or(0); });
}

} // namespace ov::platform
