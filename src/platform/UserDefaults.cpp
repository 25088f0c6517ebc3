/*
 * Holds the settings as one JSON object in memory and saves it whole to a file. Setters change the
 * object and mark it dirty under the mutex, then queue a write, at once or after a delay. Both
 * kinds of write and synchronize run on the same serial queue and end in writeNow, which clears
 * the dirty mark only on success. Typed readers work on a copy taken by object().
 */
#include "platform/UserDefaults.h"

#include "platform/Log.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/system/PrivateFiles.h"

#include <QByteArray>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ov::platform {

namespace {
constexpr auto kVolatileFlushDelay = std::chrono::milliseconds(2000);
// Binary values are stored as an object with this single key, which is how data() tells them from
// plain strings.
constexpr const char* kDataKey = "$data";

std::filesystem::path configHome() {
    // An empty variable counts as unset.
    if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
        return x;
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/tmp") / ".config";
}

std::mutex gStandardMutex;
UserDefaults* gStandard = nullptr;
} // namespace

std::filesystem::path UserDefaults::defaultFile() { return configHome() / "orbel-video" / "defaults.json"; }

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), queue_(std::make_unique<SerialQueue>("user defaults")) {
    std::ifstream in(file_);
    // A file that cannot be opened, such as on a first run, leaves the store empty and not dirty;
    // nothing is written until a value changes.
    if (!in) {
        return;
    }
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = nlohmann::json::parse(text.str(), nullptr, false);
    // Discarded input and valid JSON of another kind, such as an array, both fail this test.
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Keep the unreadable file for the user to inspect; start empty.
    std::error_code ec;
    auto aside = file_;
    aside += ".corrupt";
    std::filesystem::rename(file_, aside, ec);
    log(LogLevel::warning, "user defaults", "unreadable file moved aside to " + aside.string());
}

UserDefaults::~UserDefaults() {
    // Queued closures use this object's mutex and values, so the queue must go first. What is
    // still dirty afterwards, for instance after a failed write, gets a last attempt below.
    queue_.reset(); // runs queued writes
    std::lock_guard lock(mutex_);
    if (dirty_) {
        writeNow();
    }
}

UserDefaults& UserDefaults::standard() {
    std::lock_guard lock(gStandardMutex);
    if (!gStandard) {
        gStandard = new UserDefaults(defaultFile());
        // Saves values still waiting for the delayed flush when the process exits normally. The
        // handler looks up the current pointer, so it also serves a store made by resetStandard.
        std::atexit([] {
            std::lock_guard l(gStandardMutex);
            if (gStandard) {
                gStandard->synchronize();
            }
        });
    }
    return *gStandard;
}

void UserDefaults::resetStandard() {
    std::lock_guard lock(gStandardMutex);
    if (gStandard) {
        gStandard->synchronize();
        // References obtained earlier from standard() dangle from here on.
        delete gStandard;
    }
    gStandard = new UserDefaults(defaultFile());
}

std::optional<nlohmann::json> UserDefaults::object(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return *it;
}

void UserDefaults::set(const std::string& key, nlohmann::json value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
        dirty_ = true;
    }
    // Called after the lock is released, because scheduleWrite takes the same non-recursive mutex.
    scheduleWrite();
}

void UserDefaults::setVolatile(const std::string& key, nlohmann::json value) {
    {
        std::lock_guard lock(mutex_);
        values_[key] = std::move(value);
        dirty_ = true;
    }
    scheduleFlush();
}

void UserDefaults::remove(const std::string& key) {
    {
        std::lock_guard lock(mutex_);
        // Removing an absent key changes nothing and causes no write.
        if (values_.erase(key) == 0) {
            return;
        }
        dirty_ = true;
    }
    scheduleWrite();
}

std::optional<std::string> UserDefaults::data(const std::string& key) const {
    auto v = object(key);
    if (!v || !v->is_object() || !v->contains(kDataKey) || !(*v)[kDataKey].is_string()) {
        return std::nullopt;
    }
    auto encoded = (*v)[kDataKey].get<std::string>();
    QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(encoded));
    return bytes.toStdString();
}

void UserDefaults::setData(const std::string& key, const std::string& bytes) {
    QByteArray encoded = QByteArray::fromStdString(bytes).toBase64();
    set(key, nlohmann::json{{kDataKey, encoded.toStdString()}});
}

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    auto v = object(key);
    if (!v) {
        return std::nullopt;
    }
    if (v->is_boolean()) {
        return v->get<bool>();
    }
    if (v->is_number()) {
        double d = v->get<double>();
        // A stored 1 reads as true and 0 as false; 2 or 0.5 counts as absent.
        if (d == 0.0 || d == 1.0) {
            return d == 1.0;
        }
    }
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    auto v = object(key);
    if (v && v->is_number()) {
        return v->get<double>();
    }
    if (v && v->is_boolean()) {
        return v->get<bool>() ? 1.0 : 0.0; // a stored Bool is a number object too
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::stringValue(const std::string& key) const {
    auto v = object(key);
    if (v && v->is_string()) {
        return v->get<std::string>();
    }
    return std::nullopt;
}

bool UserDefaults::synchronize() {
    bool ok = true;
    queue_->sync([&] {
        std::lock_guard lock(mutex_);
        // True also when there was nothing to write. The caller must not hold the mutex, since
        // this closure locks it.
        ok = !dirty_ || writeNow();
    });
    return ok;
}

void UserDefaults::scheduleWrite() {
    {
        std::lock_guard lock(mutex_);
        // Several changes made before the queued closure runs share one write, because it saves
        // whatever the values are by then.
        if (writeScheduled_) {
            return;
        }
        writeScheduled_ = true;
    }
    queue_->async([this] {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock as the write, so a change made after it schedules a new one
        // and none is missed.
        writeScheduled_ = false;
        if (dirty_) {
            writeNow();
        }
    });
}

void UserDefaults::scheduleFlush() {
    {
        std::lock_guard lock(mutex_);
        // The delay counts from the first change and is not extended: changes at 0, 500 and 1900
        // ms are saved together at about 2000 ms. If an ordinary write comes first, the flush
        // finds nothing dirty.
        if (flushScheduled_) {
            return;
        }
        flushScheduled_ = true;
    }
    queue_->asyncAfter(kVolatileFlushDelay, [this] {
        std::lock_guard lock(mutex_);
        flushScheduled_ = false;
        if (dirty_) {
            writeNow();
        }
    });
}

// Called with mutex_ held.
bool UserDefaults::writeNow() {
    std::error_code ec;
    makePrivateFolder(file_.parent_path());
    auto tmp = file_;
    tmp += ".tmp";
    // Text from outside may not be UTF-8; JSON must be, and a throwing dump would end the
    // process with every unsaved value. Bytes that are not UTF-8 are written as U+FFFD.
    std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    // The new content goes to a temporary file, readable and writable by the owner only when
    // created here; the real file is untouched until the rename.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        log(LogLevel::error, "user defaults", "cannot write " + tmp.string() + ": " + std::strerror(errno));
        return false;
    }
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The data is synced before the rename, so the final name is not switched to content that has
    // not reached the disk. A failed or partial write stays a failure even if the sync succeeds.
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (ok) {
        std::filesystem::rename(tmp, file_, ec);
        ok = !ec;
    }
    // The dirty mark stays set on failure, so the next scheduled write, synchronize or the
    // destructor tries again.
    if (!ok) {
        log(LogLevel::error, "user defaults", "cannot write " + file_.string());
        return false;
    }
    dirty_ = false;
    return true;
}

} // namespace ov::platform
