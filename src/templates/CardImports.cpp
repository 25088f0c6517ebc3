/*
 * Takes pictures and clips from disk for a template card: a picture is read whole into memory, a
 * clip is copied into the import folder. The copy goes through fixed steps: the bytes fill a
 * hidden temporary file in that folder, are flushed to disk, and then gain a visible name through
 * a hard link, so a half-written clip never appears under its final name. System call failures
 * travel back as results carrying the errno and its text. The asynchronous form does the same work
 * on a global queue and delivers the result on the main queue.
 */
#include "templates/CardImports.h"

#include "platform/dispatch/MainQueue.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ov {

namespace fs = std::filesystem;

namespace {

// The code is a parameter rather than read from errno here, so a caller can save it before a
// cleanup call such as close overwrites it.
OVError fileError(const std::string& what, int code) {
    return OVError(what + " (" + std::strerror(code) + ")", ErrorType::general, code);
}

std::string quoted(const fs::path& path) { return "\u201c" + path.filename().string() + "\u201d"; }

// Whether `path` is a regular file directly inside `folder` (links and ".." resolved).
bool isInsideFolder(const fs::path& path, const fs::path& folder) {
    // The error_code overloads report a missing path without throwing. A path that cannot be
    // resolved counts as outside the folder, and importClipFile then reports the trouble when its
    // open fails.
    std::error_code error;
    const fs::path file = fs::canonical(path, error);
    if (error) return false;
    const fs::path dir = fs::canonical(folder, error);
    if (error) return false;
    // Direct children alone count: for the folder /a, /a/b.mp4 passes while /a/sub/b.mp4 does not
    // and would be copied.
    return file.parent_path() == dir && fs::is_regular_file(file, error);
}

// Writes everything of `in` into `out`; 0 or the errno of the failure.
int copyBytes(int in, int out) {
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before any byte arrived, so repeating it loses
            // nothing.
            if (errno == EINTR) continue;
            return errno;
        }
        if (got == 0) return 0;
        // write may accept fewer bytes than offered: with 1000 read and 600 taken, the next round
        // starts at offset 600 with 400 left.
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            written += put;
        }
    }
}

// The temporary file takes the first free name: `stem.ext`, `stem 2.ext`, ...; no file is replaced.
Result<fs::path> linkUnderFreeName(const fs::path& temporary, const fs::path& folder, const fs::path& wanted) {
    const std::string stem = wanted.stem().string();
    const std::string extension = wanted.extension().string();
    for (int n = 1; n < 10000; ++n) {
        const fs::path target =
            folder / (n == 1 ? wanted.filename().string() : stem + " " + std::to_string(n) + extension);
        // link fails with EEXIST when the name is taken, so testing and claiming are one step and
        // two imports at once cannot get the same name. Hard links need both names on one file
        // system, which the temporary file's place in the same folder provides.
        if (::link(temporary.c_str(), target.c_str()) == 0) return Result<fs::path>::success(target);
        if (errno != EEXIST)
            return Result<fs::path>::failure(fileError("The clip could not be saved in the import folder", errno));
    }
    return Result<fs::path>::failure(fileError("The clip could not be saved in the import folder", EEXIST));
}

} // namespace

const std::vector<std::string>& pictureImportExtensions() {
    static const std::vector<std::string> extensions{"png", "jpeg", "jpg", "bmp", "gif"};
    return extensions;
}

const std::vector<std::string>& clipImportExtensions() {
    static const std::vector<std::string> extensions{"mov", "mp4", "mpeg", "webm", "avi",
                                                     "mkv", "flv", "3gp",  "wav",  "mp3"};
    return extensions;
}

std::string importedImageName(std::chrono::system_clock::time_point at) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
    char seconds[64];
    // The remainder is padded to six digits: 1734422400000042 microseconds give
    // "1734422400.000042", where an unpadded 42 would read as a much later fraction.
    std::snprintf(seconds, sizeof seconds, "%lld.%06lld", static_cast<long long>(micros / 1000000),
                  static_cast<long long>(micros % 1000000));
    return std::string("Imported Image ") + seconds;
}

Result<QByteArray> readImportedPicture(const fs::path& source) {
    std::FILE* file = std::fopen(source.c_str(), "rb");
    if (!file)
        return Result<QByteArray>::failure(fileError("The picture " + quoted(source) + " could not be read", errno));
    QByteArray bytes;
    char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, static_cast<qsizetype>(got));
    // fread answers 0 both at the end of the file and on an error; ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int code = errno;
    std::fclose(file);
    if (failed)
        return Result<QByteArray>::failure(fileError("The picture " + quoted(source) + " could not be read", code));
    // An empty file reads without any error, so it is turned away separately, with code 0 because
    // no errno applies.
    if (bytes.isEmpty()) {
        return Result<QByteArray>::failure(
            OVError("The picture " + quoted(source) + " is empty", ErrorType::general, 0));
    }
    return Result<QByteArray>::success(bytes);
}

Result<fs::path> importClipFile(const fs::path& source, const fs::path& importedDirectory) {
    if (isInsideFolder(source, importedDirectory)) return Result<fs::path>::success(source);

    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Result<fs::path>::failure(fileError("The clip " + quoted(source) + " could not be read", errno));
    std::error_code made;
    // The outcome is not examined here: if the folder still does not exist, mkostemp below fails
    // and that error is returned.
    fs::create_directories(importedDirectory, made);
    // A hidden name next to where the copy goes: ".<name>.XXXXXX".
    std::string hidden(".");
    hidden.append(source.filename().string()).append(".XXXXXX");
    std::string pattern = (importedDirectory / hidden).string();
    // mkostemp overwrites the six X in place, so the pattern must be a writable string ending in
    // them, and afterwards it holds the real file name.
    const int out = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        return Result<fs::path>::failure(fileError("The import folder cannot be written", code));
    }
    const fs::path temporary(pattern);
    int code = copyBytes(in, out);
    if (code == 0 && ::fsync(out) != 0) code = errno;
    ::close(in);
    // close can report a late write error, so it counts as a copy failure too, unless an earlier
    // code is already held.
    if (::close(out) != 0 && code == 0) code = errno;
    if (code != 0) {
        ::unlink(temporary.c_str());
        return Result<fs::path>::failure(fileError("The clip " + quoted(source) + " could not be copied", code));
    }
    // After a successful link the file has two names, and removing the temporary one leaves the
    // clip under the other. After a failed link the same removal discards the copy.
    auto linked = linkUnderFreeName(temporary, importedDirectory, source.filename());
    ::unlink(temporary.c_str());
    return linked;
}

void importClipFileAsync(const fs::path& source, const fs::path& importedDirectory,
                         std::function<void(Result<fs::path>)> completion) {
    // Both paths are captured by value, since the caller's references may be gone when the worker
    // runs.
    platform::GlobalQueue::async([source, importedDirectory, completion = std::move(completion)] {
        auto result = importClipFile(source, importedDirectory);
        platform::MainQueue::async([completion, result] { completion(result); });
    });
}

} // namespace ov
