// The launcher (./run.sh, the menu and the autostart entries) that starts the bundled local back
// end also names it the web application, so the browser pages the application opens (a video's
// page, the library) are that back end's; an address the user configured is kept.
#include "platform/system/Process.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>

namespace ov::test {
namespace {

namespace fs = std::filesystem;

struct Seen {
    std::string backend;
    std::string webApplication;
};

// Runs a copy of the build's launcher with an application that only writes down the two addresses
// it was given, in a fresh login's environment with `environment` added and `settings` as its
// orbel-video.conf.
Seen launch(const std::map<std::string, std::string>& environment, const std::string& settings) {
    const fs::path root = makeTempDir("ov-launcher");
    fs::create_directories(root / "bin");
    fs::create_directories(root / "tools" / "local-backend");
    fs::create_directories(root / "config" / "orbel-video");
    fs::copy_file(binaryDir() / "src" / "orbel-video-launch", root / "bin" / "orbel-video-launch");
    fs::create_symlink(binaryDir() / "tools" / "local-backend" / "ov-local-backend",
                       root / "tools" / "local-backend" / "ov-local-backend");
    {
        std::ofstream app(root / "bin" / "orbel-video");
        app << "#!/bin/sh\nprintf '%s\\n%s\\n' \"${OV_BACKEND_URL:-}\" \"${OV_WEB_APP_HOST:-}\" > \"" +
                   (root / "seen").string() + "\"\n";
    }
    fs::permissions(root / "bin" / "orbel-video", fs::perms::owner_all);
    std::ofstream(root / "config" / "orbel-video" / "orbel-video.conf") << "[General]\n" << settings;

    std::vector<std::string> arguments = {"-i", "HOME=" + (root / "home").string(), "PATH=/usr/local/bin:/usr/bin:/bin",
                                          "XDG_DATA_HOME=" + (root / "data").string(),
                                          "XDG_CONFIG_HOME=" + (root / "config").string(),
                                          // No object store: the back end alone.
                                          "OV_S3_ENDPOINT=http://127.0.0.1:9"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) arguments.push_back(std::string(name) + "=" + value);
    }
    for (const auto& [name, value] : environment) arguments.push_back(name + "=" + value);
    arguments.insert(arguments.end(), {"/bin/bash", (root / "bin" / "orbel-video-launch").string()});
    platform::ProcessOptions options;
    options.timeLimit = std::chrono::seconds(60);
    const auto run = platform::Process::run("/usr/bin/env", arguments, options);
    EXPECT_TRUE(run.succeeded()) << run.describeFailure("orbel-video-launch");
    std::ifstream seen(root / "seen");
    Seen result;
    std::getline(seen, result.backend);
    std::getline(seen, result.webApplication);
    fs::remove_all(root);
    return result;
}

TEST(LauncherTest, TheBundledBackEndIsAlsoTheWebApplicationUnlessOneIsConfigured) {
    const Seen bundled = launch({}, "");
    ASSERT_EQ(bundled.backend.rfind("http://127.0.0.1:", 0), 0u) << "the local back end started";
    ASSERT_EQ(bundled.backend.back(), '/');
    EXPECT_EQ(bundled.webApplication, bundled.backend.substr(0, bundled.backend.size() - 1))
        << "the browser pages are the local back end's";

    const Seen configured = launch({}, "web_app_host=https://web.example.test\n");
    EXPECT_EQ(configured.backend.rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_EQ(configured.webApplication, "") << "the application reads the configured one itself";

    const Seen fromEnvironment = launch({{"OV_WEB_APP_HOST", "https://env.example.test"}}, "");
    EXPECT_EQ(fromEnvironment.webApplication, "https://env.example.test");

    const Seen ownBackEnd = launch({{"OV_BACKEND_URL", "http://127.0.0.1:9/"}}, "");
    EXPECT_EQ(ownBackEnd.backend, "http://127.0.0.1:9/");
    EXPECT_EQ(ownBackEnd.webApplication, "") << "a back end of the user's own: no local web pages";
}

} // namespace
} // namespace ov::test
