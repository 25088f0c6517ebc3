#include "support/TestSupport.h"

#include "backend/UserManager.h"
#include "foundation/OVFileManager.h"
#include "foundation/PreferenceManager.h"
#include "platform/UserDefaults.h"
#include "platform/x11/XConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace ov::test {

namespace {

// The temporary folders this process made (user folders and test folders); removed when it ends
// (not by a child that was forked from it and exits, which shares the list but not the folders'
// owner).
struct MadeHomes {
    pid_t owner = ::getpid();
    std::vector<std::filesystem::path> folders;
    ~MadeHomes() {
        if (::getpid() != owner) return;
        std::error_code ignored;
        for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
    }
};

MadeHomes& madeHomes() {
    static MadeHomes homes;
    return homes;
}

} // namespace

std::filesystem::path makeTempDir(const std::string& prefix) {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto dir = base / (prefix + "-" + std::to_string(rd()));
        std::error_code ec;
        if (std::filesystem::create_directories(dir, ec)) {
            if (std::getenv("OV_KEEP_TEST_FILES") == nullptr) madeHomes().folders.push_back(dir);
            return dir;
        }
    }
}

int fileMode(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

int usualMode(bool folder) {
    // The umask as the kernel reports it; reading it never changes it for other threads.
    int mask = 022;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) mask = std::stoi(line.substr(6), nullptr, 8);
    }
    return (folder ? 0777 : 0666) & ~mask;
}

std::string fileContents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    std::string data(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<std::size_t>(in.gcount()));
    return data;
}

std::string pseudoRandomBytes(std::size_t size, std::uint64_t seed) {
    std::string data(size, '\0');
    std::uint64_t x = seed;
    for (std::size_t at = 0; at < size; at += 8) {
        // splitmix64: every seed, zero too, gives a full-looking sequence.
        x += 0x9e3779b97f4a7c15u;
        std::uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
        z ^= z >> 31;
        std::memcpy(data.data() + at, &z, std::min<std::size_t>(8, size - at));
    }
    return data;
}

void isolateUserFolders() {
    auto home = makeTempDir("ov-home");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    setenv("XDG_VIDEOS_DIR", (home / "Videos").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
}

void resetProcessState() {
    // Nothing a test clicks opens a real browser, file manager or mail client: the openers do
    // nothing and succeed unless a test puts its own stand-in there.
    setenv("OV_XDG_OPEN", "/bin/true", 1);
    setenv("OV_XDG_EMAIL", "/bin/true", 1);
    // What the previous test queued lands in its own folders first.
    PreferenceManager::shared().waitForPendingSaves();
    UserManager::resetShared();
    isolateUserFolders();
    platform::UserDefaults::resetStandard();
    PreferenceManager::shared().reload();
    OVFileManager::shared() = OVFileManager();
}

bool hasXServer() {
    static const bool reachable = std::getenv("DISPLAY") && platform::XConnection().isOpen();
    return reachable;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) {
            return done();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spinEventLoop(std::chrono::milliseconds duration) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < duration.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

const std::filesystem::path& sourceDir() {
    static const std::filesystem::path dir(OV_SOURCE_DIR);
    return dir;
}

const std::filesystem::path& binaryDir() {
    static const std::filesystem::path dir(OV_BINARY_DIR);
    return dir;
}

std::filesystem::path screenshotDir() {
    const char* flag = std::getenv("OV_SCREENSHOTS");
    if (!flag || std::string(flag) != "1") {
        return {};
    }
    auto dir = ov::test::binaryDir() / "screenshots";
    std::filesystem::create_directories(dir);
    return dir;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        old_ = old;
    }
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (old_) {
        setenv(name_, old_->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

} // namespace ov::test
