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
        "/bin/bash",
        {(fs::path(OV_SOURCE_DIR) / "scripts" / "install-desktop-entry.sh").string(), executable.string()});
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

} // namespace
} // namespace ov::test
