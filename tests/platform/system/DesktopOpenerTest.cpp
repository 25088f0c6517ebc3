// The desktop's opener for web pages and folders: the program gets the address as its one
// argument (a recorder stands in for xdg-open), and when the opener is missing or fails the user
// is told, with the address and a button that copies it.
#include "foundation/controls/Screenshots.h"
#include "platform/system/Desktop.h"
#include "platform/ui/Alert.h"
#include "platform/ui/Pasteboard.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>

#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
namespace Desktop = platform::Desktop;
using platform::Alert;

// A program that writes its arguments, one a line, to `log` and ends with `status`.
fs::path writeOpener(const fs::path& folder, const fs::path& log, int status) {
    // The status goes into the name, so openers with different endings can lie in one folder: 3
    // gives "opener-3", 4 gives "opener-4".
    const fs::path program = folder / ("opener-" + std::to_string(status));
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before it is run. It appends with >>, so the log gathers the arguments of successive runs.
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << log.string()
                           << "'\nexit " << status << "\n";
    // A file made by ofstream has no execute permission; without this the opener could not be
    // started at all, and its exit status would never count.
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// A log that was never written reads as an empty string.
std::string readAll(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What the failure alert showed, and its answer: the copy button, or OK.
struct Shown {
    // Stays empty when no alert came up, which is how a test tells silence from an alert.
    std::optional<std::string> message;
    std::string informative;
    QStringList buttons;
};

// Gives each test its own folder and log. The tests choose the opener themselves, through
// OV_XDG_OPEN, before their first call.
class DesktopOpener : public ::testing::Test {
protected:
    void SetUp() override {
        folder = makeTempDir("ov-opener");
        log = folder / "arguments";
    }
    void TearDown() override {
        // The hook is static and holds this fixture's address, so it must be gone before the
        // fixture is.
        Alert::onShownForTesting = nullptr;
        fs::remove_all(folder);
    }
    // Answers the alert with the button titled `answer`, noting what it showed.
    void answerAlertWith(const QString& answer, const std::string& screenshot = {}) {
        // The title and screenshot name are captured by copy, because the hook runs after this
        // method has returned.
        Alert::onShownForTesting = [this, answer, screenshot](QMessageBox& box) {
            if (!screenshot.empty()) saveScreenshot(box, screenshot);
            shown.message = box.text().toStdString();
            shown.informative = box.informativeText().toStdString();
            // Titles are gathered in a pass of their own: the click below returns at once, and
            // buttons after the clicked one would be missed.
            for (QAbstractButton* button : box.buttons()) {
                shown.buttons << button->text();
            }
            for (QAbstractButton* button : box.buttons()) {
                if (button->text() == answer) {
                    button->click();
                    return;
                }
            }
        };
    }
    // Checks both answers of a call: the returned bool, expected true at once, and the result
    // handed to the callback later. If the callback never comes, the empty optional equals neither
    // true nor false, so the caller's comparison fails too.
    std::optional<bool> open(const std::function<bool(std::function<void(bool)>)>& call) {
        std::optional<bool> opened;
        EXPECT_TRUE(call([&](bool result) { opened = result; }));
        EXPECT_TRUE(waitUntil([&] { return opened.has_value(); }));
        return opened;
    }

    fs::path folder;
    fs::path log;
    Shown shown;
};

TEST_F(DesktopOpener, TheOpenerGetsTheAddressAsItsOnlyArgument) {
    setenv("OV_XDG_OPEN", writeOpener(folder, log, 0).c_str(), 1);
    // No alert is expected here, but one that came would be noted and answered, and the check of
    // shown.message would catch it.
    answerAlertWith("OK");
    // The & and % would show up in the log as a changed or cut address if a shell interpreted it
    // on the way.
    const std::string page = "https://app.example.com/video/view/7?email=a%40b.c&tcv=true";
    EXPECT_EQ(open([&](auto done) { return Desktop::openURL(page, done); }), true);
    EXPECT_EQ(readAll(log), page + "\n");
    EXPECT_EQ(open([&](auto done) { return Desktop::openFolder(folder, done); }), true);
    EXPECT_EQ(readAll(log), page + "\n" + "file://" + folder.string() + "\n");
    EXPECT_FALSE(shown.message) << "no alert when it opened";

    // Addresses that are not web pages, and folders that are not there, run nothing.
    for (const std::string refused : {"file:///etc/passwd", "javascript:alert(1)", "https://", "--help"}) {
        EXPECT_FALSE(Desktop::openURL(refused)) << refused;
    }
    EXPECT_FALSE(Desktop::openFolder(folder / "missing"));
    EXPECT_FALSE(Desktop::openFolder(log)) << "a file is not a folder";
    // Leaves time for a wrongly started opener to write its line; the log compared at once could
    // look unchanged too early.
    spinEventLoop(std::chrono::milliseconds(100));
    EXPECT_EQ(readAll(log), page + "\n" + "file://" + folder.string() + "\n");
}

// With no browser running, xdg-open stays in the foreground for the browser's whole life: the
// address counts as opened, and the browser is never stopped.
TEST_F(DesktopOpener, AnOpenerThatStaysRunningIsLeftRunning) {
    const fs::path pidFile = folder / "browser.pid";
    const fs::path program = folder / "browser-in-the-foreground";
    // exec keeps the process id, so the number the shell wrote is that of the running sleep.
    std::ofstream(program) << "#!/bin/sh\necho $$ > '" << pidFile.string() << "'\nexec sleep 60\n";
    fs::permissions(program, fs::perms::owner_all);
    setenv("OV_XDG_OPEN", program.c_str(), 1);
    answerAlertWith("OK");
    EXPECT_EQ(open([&](auto done) { return Desktop::openURL("https://app.example.com/library", done); }), true);
    EXPECT_FALSE(shown.message) << "no alert: the browser runs";
    pid_t browser = 0;
    std::ifstream(pidFile) >> browser;
    // An unreadable pid file leaves 0 here, and kill with 0 would signal the test's own process
    // group, so the test must stop first.
    ASSERT_GT(browser, 0);
    EXPECT_EQ(::getsid(browser), browser) << "in its own session";
    spinEventLoop(std::chrono::milliseconds(2500));
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(browser, 0), 0) << "still running";
    ::kill(browser, SIGKILL);
}

TEST_F(DesktopOpener, AMissingOrFailingOpenerShowsTheAddressAndCopiesIt) {
    struct Case {
        const char* name;
        std::string opener; // the stand-in program
        // Picks openFolder and "Copy Path" over openURL and "Copy Address"; it is not the
        // fixture's path of the same name.
        bool folder;
    };
    const std::string page = "https://app.example.com/video/view/7?email=a%40b.c&authentication_token=s3cret";
    const std::vector<Case> cases = {
        {"missing, web page", (folder / "no-such-program").string(), false},
        {"failing, web page", writeOpener(folder, log, 3).string(), false},
        {"missing, folder", (folder / "no-such-program").string(), true},
        {"failing, folder", writeOpener(folder, log, 4).string(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("OV_XDG_OPEN", c.opener.c_str(), 1);
        // The first two cases copy the same address, so without this reset the second could pass
        // on what the first left behind.
        platform::Pasteboard::setText("before");
        // Button titles are appended, so without a fresh value the second case would hold four
        // instead of two.
        shown = {};
        const std::string address = c.folder ? folder.string() : page;
        answerAlertWith(c.folder ? "Copy Path" : "Copy Address",
                        c.folder ? "desktop-open-failed-folder" : "desktop-open-failed-web-page");
        // Even a missing program is reported through the callback: the call itself still has to
        // return true.
        const auto opened = open(
            [&](auto done) { return c.folder ? Desktop::openFolder(folder, done) : Desktop::openURL(page, done); });
        EXPECT_EQ(opened, false);
        ASSERT_TRUE(shown.message);
        EXPECT_EQ(*shown.message, c.folder ? "The folder could not be opened" : "Your web browser could not be opened");
        EXPECT_EQ(shown.buttons, (QStringList{c.folder ? "Copy Path" : "Copy Address", "OK"}));
        if (c.folder) {
            EXPECT_NE(shown.informative.find(folder.string()), std::string::npos) << shown.informative;
        } else {
            EXPECT_NE(
                shown.informative.find("https://app.example.com/video/view/7?email=a%40b.c&authentication_token=…"),
                std::string::npos)
                << shown.informative;
            EXPECT_EQ(shown.informative.find("s3cret"), std::string::npos) << "a token is not shown";
        }
        // Unlike the text shown, the copied page address keeps its token, since it has to work
        // when pasted.
        EXPECT_EQ(platform::Pasteboard::text(), address) << "the copy button copies the whole address";
    }

    // Closing the alert copies nothing.
    setenv("OV_XDG_OPEN", (folder / "no-such-program").c_str(), 1);
    platform::Pasteboard::setText("before");
    answerAlertWith("OK");
    EXPECT_EQ(open([&](auto done) { return Desktop::openURL(page, done); }), false);
    EXPECT_EQ(platform::Pasteboard::text(), "before");
}

// Only the token's value is replaced. It ends at the next & or #, so "Token=abc#top" becomes
// "Token=…#top", and the capital T does not keep it from matching.
TEST(DesktopAddressTest, TokensAreLeftOutOfWhatIsShown) {
    struct Case {
        std::string address, shown;
    };
    for (const auto& c : std::vector<Case>{
             {"https://a.example/p?email=x%40y.z", "https://a.example/p?email=x%40y.z"},
             {"https://a.example/p?email=x&authentication_token=abc&state=1",
              "https://a.example/p?email=x&authentication_token=…&state=1"},
             {"https://a.example/p?Token=abc#top", "https://a.example/p?Token=…#top"},
             {"https://a.example/p", "https://a.example/p"},
         }) {
        EXPECT_EQ(Desktop::addressForDisplay(c.address), c.shown) << c.address;
    }
}

} // namespace
} // namespace ov::test
