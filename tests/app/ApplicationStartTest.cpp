#include "support/ApplicationProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The shared libraries a process has mapped, as one text.
std::string mappedLibraries(pid_t pid) { return readText("/proc/" + std::to_string(pid) + "/maps"); }

// The application as it ships, started and left alone: the capture and encoding libraries
// (FFmpeg, and the two hundred libraries libavdevice brings) are not loaded until a recording,
// a preview or a file needs them; the HTTP stack (libcurl and libcrypto) not until a request,
// the event sounds' library not until a sound.
TEST(ApplicationStartTest, AnIdleApplicationHasNotLoadedTheMediaLibraries) {
    const auto home = makeTempDir("ov-app-start");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    // Its secrets under a keychain service of its own: an item another test leaves in the
    // session's keyring (a test that signs in) would start it signed in, and a signed-in launch
    // does more than an idle one.
    std::ofstream(home / "orbel-video.conf")
        << "[General]\napp_identifier=com.tamsel.orbelVideo.test." << home.filename().string() << "\n";
    ApplicationProcess app({{"HOME", home.string()},
                            {"XDG_RUNTIME_DIR", (home / "run").string()},
                            {"XDG_CONFIG_HOME", (home / "config").string()},
                            {"XDG_DATA_HOME", (home / "data").string()},
                            {"XDG_CACHE_HOME", (home / "cache").string()},
                            {"OV_SETTINGS_FILE", (home / "orbel-video.conf").string()},
                            {"OV_BACKEND_URL", "http://127.0.0.1:9/"},
                            {"QT_QPA_PLATFORM", "offscreen"}},
                           home / "orbel-video.log");
    ASSERT_TRUE(
        waitUntil([&] { return readText(home / "orbel-video.log").find(": started") != std::string::npos; }, 60s))
        << readText(home / "orbel-video.log");
    ASSERT_TRUE(app.isRunning());
    const std::string maps = mappedLibraries(app.pid());
    ASSERT_NE(maps.find("libQt6Core"), std::string::npos) << "the process's libraries are readable";
    for (const char* library : {"libavdevice", "libavformat", "libavcodec", "libswscale", "libavfilter", "libcurl",
                                "libcrypto", "libcanberra"}) {
        EXPECT_EQ(maps.find(library), std::string::npos) << library << " is loaded at start-up; log:\n"
                                                         << readText(home / "orbel-video.log");
    }
    EXPECT_EQ(app.stop(), 0);
    fs::remove_all(home);
}

} // namespace
} // namespace ov::test
