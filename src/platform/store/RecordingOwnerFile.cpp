/*
 * Saves and loads a recording's owner as a small JSON file in the recording's folder. Writing
 * fills, flushes and closes a hidden temporary file before renaming it to the final name. Reading
 * checks the kind and size of the file first, then accepts only an object with an integer user id.
 */
#include "platform/store/RecordingOwnerFile.h"

#include "platform/Log.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace ov::platform {

namespace fs = std::filesystem;

namespace {

// A note is a few dozen bytes; anything much larger is not one.
constexpr off_t largestNote = 4096;

// One write may take only part of the text, so the loop resumes at the offset reached: after 20 of
// 50 bytes it offers the remaining 30.
bool writeAll(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeRecordingOwner(const fs::path& folder, const RecordingOwner& owner) {
    if (!owner.userID) return false;
    nlohmann::json note;
    note["userID"] = *owner.userID;
    if (owner.email) note["email"] = *owner.email;
    // An e-mail from outside may not be UTF-8; JSON must be.
    const auto text = note.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    const auto target = folder / recordingOwnerFileName;
    // In the same folder, so the rename stays within one filesystem and replaces an older note in
    // one step.
    const auto temporary = folder / (std::string(".") + recordingOwnerFileName + ".tmp");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        log(LogLevel::error, "recordings", "cannot note the owner in " + folder.string() + ": " + std::strerror(errno));
        return false;
    }
    bool ok = writeAll(fd, text);
    // Each call stands before the && so that it runs even after a failed write and the descriptor
    // is always released. Flushing must precede the rename, or a crash could leave the final name
    // on incomplete content.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    std::error_code ec;
    if (ok) {
        fs::rename(temporary, target, ec);
        ok = !ec;
    }
    if (!ok) {
        fs::remove(temporary, ec);
        log(LogLevel::error, "recordings", "cannot note the owner in " + folder.string());
        return false;
    }
    return true;
}

std::optional<RecordingOwner> readRecordingOwner(const fs::path& folder) {
    const auto file = folder / recordingOwnerFileName;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::string text;
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= largestNote;
    if (ok) {
        text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t read = 0;
        while (ok && read < text.size()) {
            const auto n = ::read(fd, text.data() + read, text.size() - read);
            if (n < 0 && errno == EINTR) continue;
            // End of file before the measured size means the file shrank meanwhile; the partial
            // text is rejected.
            ok = n > 0;
            if (ok) read += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    // With exceptions off, a syntax error yields a discarded value, which fails the object test
    // below just as the null of a failed read does.
    const auto note = ok ? nlohmann::json::parse(text, nullptr, false) : nlohmann::json();
    if (!note.is_object() || !note.contains("userID") || !note["userID"].is_number_integer()) {
        log(LogLevel::warning, "recordings", "the owner noted in " + folder.string() + " cannot be read");
        return std::nullopt;
    }
    RecordingOwner owner;
    owner.userID = note["userID"].get<std::int64_t>();
    if (note.contains("email") && note["email"].is_string()) owner.email = note["email"].get<std::string>();
    return owner;
}

} // namespace ov::platform
