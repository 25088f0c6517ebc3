#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ov::test {

// The project's source folder and this build's folder (test data, helper programs, the
// application). Kept out of the compile lines, so that a build in another checkout hits the
// compiler cache.
const std::filesystem::path& sourceDir();
const std::filesystem::path& binaryDir();

// Points HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and XDG_VIDEOS_DIR at a fresh temporary folder,
// so no test touches the user's files.
void isolateUserFolders();

// Makes the test process look freshly started to the next test: new user folders (as above),
// then the process-wide objects that read them (the standard user defaults, the signed-in user,
// the preferences, the well-known folders) are made again, and the desktop's openers
// (OV_XDG_OPEN, OV_XDG_EMAIL) are a program that does nothing. The test main runs it before every
// test, so a test binary run whole behaves as each test run alone.
void resetProcessState();

// True when $DISPLAY names an X server that accepts a connection (checked once).
bool hasXServer();

// A new empty temporary folder, removed with what it holds when the test process ends (kept for
// inspection when OV_KEEP_TEST_FILES is set); a test may remove it earlier.
std::filesystem::path makeTempDir(const std::string& prefix = "ov-test");

// The permission bits of a file or folder (of the link itself for a symbolic link), or -1.
int fileMode(const std::filesystem::path& path);
// The mode the process gives a new file (0666) or folder (0777) under its umask.
int usualMode(bool folder);

// The whole content of a file, read at once (empty when it cannot be read).
std::string fileContents(const std::filesystem::path& path);

// `size` pseudo-random bytes, the same for the same seed; made eight at a time, so that the
// megabytes of an upload test cost little under the sanitizers.
std::string pseudoRandomBytes(std::size_t size, std::uint64_t seed);

// Runs the Qt event loop until `done` is true or the timeout passes; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Runs the event loop for a while (delivers queued main-queue tasks).
void spinEventLoop(std::chrono::milliseconds duration);

// Where tests may write pictures for people to look at (build/screenshots), or empty when
// OV_SCREENSHOTS is not set to 1.
std::filesystem::path screenshotDir();

// Sets an environment variable for the life of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace ov::test
