#include "platform/system/Process.h"
#include "support/ApplicationProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;

// ./run.sh installs the desktop entry for the user: the desktop lists the application and the
// browser hands "orbelvideo:" addresses to the executable that was built, whatever its path.
TEST(DesktopEntryTest, InstalledEntryNamesTheExecutableAndTheScheme) {
    const fs::path data = makeTempDir("ov-data");
    ScopedEnv dataHome("XDG_DATA_HOME", data.string());
    const fs::path folder = makeTempDir("ov-build") / "a \"odd\" $folder 100%";
    fs::create_directories(folder);
    const fs::path executable = folder / "orbel-video";
    fs::copy_file("/bin/true", executable);

    const auto install = platform::Process::run(
        "/bin/bash", {(ov::test::sourceDir() / "scripts" / "install-desktop-entry.sh").string(), executable.string()});
    ASSERT_TRUE(install.succeeded()) << install.describeFailure("install-desktop-entry.sh");

    const fs::path entry = data / "applications" / "orbel-video.desktop";
    const std::string text = readText(entry);
    EXPECT_NE(text.find("MimeType=x-scheme-handler/orbelvideo;\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("Exec=\"" + folder.parent_path().string() + "/a \\\"odd\\\" \\$folder 100%%/orbel-video\" %u\n"),
        std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "scalable" / "apps" / "orbel-video.svg"));
    if (fs::exists("/usr/bin/desktop-file-validate")) {
        const auto validate = platform::Process::run("/usr/bin/desktop-file-validate", {entry.string()});
        EXPECT_TRUE(validate.succeeded()) << validate.standardOutput << validate.standardError;
    }
    fs::remove_all(data);
    fs::remove_all(folder.parent_path());
}

// With the build's launcher beside the executable, the menu entry runs the launcher (which starts
// the local back end as ./run.sh does), not the bare executable.
TEST(DesktopEntryTest, TheEntryRunsTheLauncherBesideTheExecutable) {
    const fs::path data = makeTempDir("ov-data");
    ScopedEnv dataHome("XDG_DATA_HOME", data.string());
    const fs::path folder = makeTempDir("ov-build");
    fs::copy_file("/bin/true", folder / "orbel-video");
    fs::copy_file("/bin/true", folder / "orbel-video-launch");
    const auto install = platform::Process::run(
        "/bin/bash",
        {(ov::test::sourceDir() / "scripts" / "install-desktop-entry.sh").string(), (folder / "orbel-video").string()});
    ASSERT_TRUE(install.succeeded()) << install.describeFailure("install-desktop-entry.sh");
    const std::string text = readText(data / "applications" / "orbel-video.desktop");
    EXPECT_NE(text.find("Exec=\"" + (folder / "orbel-video-launch").string() + "\" %u\n"), std::string::npos) << text;
    fs::remove_all(data);
    fs::remove_all(folder);
}

} // namespace
} // namespace ov::test
