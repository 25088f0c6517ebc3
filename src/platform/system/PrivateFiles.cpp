/*
 * Takes group and other rights off existing paths, or creates paths that never have them.
 * makePrivate does the tightening, and the other three functions call it on whatever is already
 * there. Results come back as return values, except that makePrivateTree reports nothing and
 * carries on past an entry it cannot change.
 */
#include "platform/system/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace ov::platform {

namespace fs = std::filesystem;

namespace {

constexpr mode_t groupAndOthers = S_IRWXG | S_IRWXO;

} // namespace

bool makePrivate(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
    if ((info.st_mode & groupAndOthers) == 0) return true;
    // 07777 drops the file type bits, which chmod does not take: 0100644 becomes 0600, and a
    // folder's 040755 becomes 0700.
    return ::chmod(path.c_str(), info.st_mode & 07777 & ~groupAndOthers) == 0;
}

bool makePrivateFolder(const fs::path& folder) {
    // The missing parents, outermost first; each is made 0700 (the umask can only take more).
    std::vector<fs::path> missing;
    std::error_code ec;
    // symlink_status makes a dangling link count as present, so the walk upwards stops there.
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec)); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // EEXIST is accepted because another process may have made the folder since the walk.
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (!fs::is_directory(folder, ec)) return false;
    makePrivate(folder);
    return true;
}

bool makePrivateFile(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    // O_EXCL also gives EEXIST for a symbolic link, which makePrivate then refuses.
    return errno == EEXIST && makePrivate(file);
}

void makePrivateTree(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return;
    makePrivate(folder);
    // The iterator never descends into a linked folder (follow_directory_symlink is off).
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        makePrivate(it->path());
    }
}

} // namespace ov::platform
