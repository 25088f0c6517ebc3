#include "platform/system/Process.h"
#include "support/ApplicationProcess.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

namespace ov::test {
namespace {

namespace fs = std::filesystem;

fs::path installEntry(const fs::path& executable) {
    const auto install = platform::Process::run(
        "/bin/bash", {(ov::test::sourceDir() / "scripts" / "install-desktop-entry.sh").string(), executable.string()});
    EXPECT_TRUE(install.succeeded()) << install.describeFailure("install-desktop-entry.sh");
    return fs::path(std::getenv("XDG_DATA_HOME")) / "applications" / "orbel-video.desktop";
}

void expectValid(const fs::path& entry) {
    if (!fs::exists("/usr/bin/desktop-file-validate")) return;
    const auto validate = platform::Process::run("/usr/bin/desktop-file-validate", {entry.string()});
    EXPECT_TRUE(validate.succeeded()) << validate.standardOutput << validate.standardError;
}

// ./run.sh installs the desktop entry for the user: the desktop lists the application and the
// browser hands "orbelvideo:" addresses to the executable that was built, whatever its path. The
// Exec line names it bare; a path holding characters the Exec format reserves is reached through
// a link of a plain path, and the line is quoted only when even that cannot be had.
TEST(DesktopEntryTest, InstalledEntryNamesTheExecutableAndTheScheme) {
    struct Case {
        const char* name;
        std::string dataFolder; // under a fresh folder
        std::string buildFolder;
        std::function<std::string(const fs::path& data, const fs::path& executable)> exec;
    };
    const std::vector<Case> cases = {
        {"a plain path", "data", "build-1.0+x",
         [](const fs::path&, const fs::path& executable) { return executable.string() + " %u"; }},
        {"a percent sign", "data", "build 100%",
         [](const fs::path& data, const fs::path&) {
             return (data / "orbel-video" / "orbel-video-launch").string() + " %u";
         }},
        {"reserved characters", "data", "a \"odd\" $folder `x` \\ 100%",
         [](const fs::path& data, const fs::path&) {
             return (data / "orbel-video" / "orbel-video-launch").string() + " %u";
         }},
        {"a data folder with a blank", "my data", "My Build",
         [](const fs::path&, const fs::path& executable) {
             std::string quoted = executable.string();
             return "\"" + quoted + "\" %u";
         }},
        {"a data folder with a blank and reserved characters", "my data", "a \"b\" $c \\d 5%",
         [](const fs::path&, const fs::path& executable) {
             std::string text;
             for (const char c : executable.string()) {
                 if (c == '"' || c == '`' || c == '$') text += "\\\\";
                 if (c == '\\') text += "\\\\\\";
                 text += c;
                 if (c == '%') text += '%';
             }
             return "\"" + text + "\" %u";
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = makeTempDir("ov-entry");
        const fs::path data = top / c.dataFolder;
        ScopedEnv dataHome("XDG_DATA_HOME", data.string());
        const fs::path folder = top / c.buildFolder;
        fs::create_directories(folder);
        const fs::path executable = folder / "orbel-video";
        fs::copy_file("/bin/true", executable);

        const fs::path entry = installEntry(executable);
        const std::string text = readText(entry);
        EXPECT_NE(text.find("MimeType=x-scheme-handler/orbelvideo;\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\nExec=" + c.exec(data, executable) + "\n"), std::string::npos) << text;
        const fs::path link = data / "orbel-video" / "orbel-video-launch";
        if (fs::is_symlink(link)) {
            EXPECT_TRUE(fs::equivalent(link, executable));
        }
        const auto command = ApplicationProcess::entryCommand(entry);
        ASSERT_TRUE(command);
        EXPECT_TRUE(fs::equivalent(command->program, executable)) << command->program;
        EXPECT_TRUE(fs::exists(data / "icons" / "hicolor" / "scalable" / "apps" / "orbel-video.svg"));
        expectValid(entry);
        fs::remove_all(top);
    }
}

// The browser hands the sign-in callback to the desktop's opener: the real xdg-open and gio both
// start the launcher with the whole address, though the build's path holds a blank.
TEST(DesktopEntryTest, XdgOpenAndGioDeliverTheCallbackToALauncherInAFolderWithABlank) {
    if (!std::getenv("DISPLAY") || !fs::exists("/usr/bin/xdg-open") || !fs::exists("/usr/bin/gio") ||
        !fs::exists("/usr/bin/xdg-mime")) {
        GTEST_SKIP() << "needs the tests' desktop with xdg-utils and gio";
    }
    const fs::path top = makeTempDir("ov-entry");
    ScopedEnv home("HOME", top.string());
    ScopedEnv dataHome("XDG_DATA_HOME", (top / ".local" / "share").string());
    ScopedEnv configHome("XDG_CONFIG_HOME", (top / ".config").string());
    fs::create_directories(top / ".config");
    const fs::path folder = top / "My Projects" / "orbel video";
    fs::create_directories(folder);
    fs::copy_file("/bin/true", folder / "orbel-video");
    const fs::path received = top / "received";
    std::ofstream(folder / "orbel-video-launch")
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << received.string() << "'\n";
    fs::permissions(folder / "orbel-video-launch", fs::perms::owner_all);
    installEntry(folder / "orbel-video");

    const std::string callback = "orbelvideo://signin?email=a%40b.c&token=x y&state=1";
    for (const auto& opener :
         std::vector<std::vector<std::string>>{{"/usr/bin/xdg-open", callback}, {"/usr/bin/gio", "open", callback}}) {
        SCOPED_TRACE(opener.front());
        fs::remove(received);
        const auto run = platform::Process::run(opener.front(), {opener.begin() + 1, opener.end()});
        EXPECT_TRUE(run.succeeded()) << run.describeFailure(opener.front());
        ASSERT_TRUE(waitUntil([&] { return fs::exists(received) && !readText(received).empty(); }))
            << run.standardError;
        EXPECT_EQ(readText(received), callback + "\n");
    }
    fs::remove_all(top);
}

// With the build's launcher beside the executable, the menu entry runs the launcher (which starts
// the local back end as ./run.sh does), not the bare executable.
TEST(DesktopEntryTest, TheEntryRunsTheLauncherBesideTheExecutable) {
    const fs::path data = makeTempDir("ov-data");
    ScopedEnv dataHome("XDG_DATA_HOME", data.string());
    const fs::path folder = makeTempDir("ov-build");
    fs::copy_file("/bin/true", folder / "orbel-video");
    fs::copy_file("/bin/true", folder / "orbel-video-launch");
    const std::string text = readText(installEntry(folder / "orbel-video"));
    EXPECT_NE(text.find("Exec=" + (folder / "orbel-video-launch").string() + " %u\n"), std::string::npos) << text;
    fs::remove_all(data);
    fs::remove_all(folder);
}

} // namespace
} // namespace ov::test
