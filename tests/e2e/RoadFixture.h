#pragma once

// The user's road's set-up and what its steps share: the tests' home, the local back end and
// object store, the application's process and log, the chunks it records (kept as they appear),
// the screen's positions of its controls, and the waits and checks of the steps.
#include "e2e/RoadScreen.h"

#include "backend/Keychain.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "support/ApplicationProcess.h"
#include "support/FakeNotificationServer.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace ov::test::road {

using namespace std::chrono_literals;

// A bucket of the tests' object store that the local back end hands out for recordings (read
// from the environment when the back end starts).
inline std::string bucketForTheBackend() {
    if (!LocalObjectStore::available()) return {};
    const std::string bucket = LocalObjectStore::makeBucket();
    ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
    return bucket;
}

class RoadFixture : public ::testing::Test {
protected:
    // How long a step may take on a loaded machine.
    static constexpr auto stepTime = 30s;

    static constexpr QSize popoverSize{420, 520};
    static constexpr QSize iconSize{22, 22};
    static constexpr QSize displaySize{1920, 1080};

    // Where the scene of the recordings on either desktop lies: clear of the main window, the
    // tool bar and the preview.
    static constexpr QRect sceneFrame{40, 300, 480, 300};

    void SetUp() override {
        ::unsetenv("OV_LOCAL_S3_BUCKET"); // read by the back end when it started
        if (!std::getenv("DISPLAY") || !std::getenv("OV_TEST_TRAY")) {
            GTEST_SKIP() << "needs the tests' X session with its tray: run ./test.sh";
        }
        if (!LocalObjectStore::available()) GTEST_SKIP() << "OV_TEST_S3_ENDPOINT is not set: run ./test.sh";
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        const std::string endpoint = LocalObjectStore::endpoint();
        environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_DATA_HOME", (home / "data").string()},
                       {"XDG_STATE_HOME", (home / "state").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"XDG_RUNTIME_DIR", (home / "run").string()},
                       {"XDG_VIDEOS_DIR", (home / "Videos").string()},
                       {"OV_BACKEND_URL", backend->baseURL()},
                       {"OV_S3_ENDPOINT", endpoint},
                       {"OV_COGNITO_ENDPOINT", endpoint},
                       {"OV_IDENTITY_POOL_ID", "us-east-1:local-pool"},
                       {"QT_QPA_PLATFORM", "xcb"}};
        // What only the test needs, in the settings file every launch reads (also a launch from
        // the autostart entry in a fresh environment): its own keychain service, notification
        // daemon and browser.
        std::filesystem::create_directories(home / "config" / "orbel-video");
        std::ofstream(home / "config" / "orbel-video" / "orbel-video.conf")
            << "[General]\napp_identifier=" << keychainService << "\nnotifications_service=" << desktop.serviceName()
            << "\nxdg_open=" << makeTheBrowser().string() << "\n";
    }

    // The user's browser, for the application's "xdg-open": it notes each address it is given
    // in "browser.log" (which never sees a token); a web page of the back end is fetched, and
    // when the page sends the browser to an address of the application, that address is opened
    // with the application (whose running instance takes it) and "browser.log" says whether it
    // carried a state.
    std::filesystem::path makeTheBrowser() const {
        const std::filesystem::path browser = home / "browser.sh";
        const std::string application = (ov::test::binaryDir() / "src" / "orbel-video").string();
        std::ofstream(browser) << "#!/bin/sh\n"
                                  "echo \"opened $1\" >> \"$HOME/browser.log\"\n"
                                  "case \"$1\" in http://*|https://*) ;; *) exit 0 ;; esac\n"
                                  "target=$(curl --noproxy '*' -s -o /dev/null -w '%{redirect_url}' \"$1\") || exit 0\n"
                                  "case \"$target\" in orbelvideo:*) ;; *) exit 0 ;; esac\n"
                                  "case \"$target\" in *state=*) echo \"callback with a state\" ;;\n"
                                  "  *) echo \"callback without a state\" ;; esac >> \"$HOME/browser.log\"\n"
                                  "exec '"
                               << application << "' \"$target\"\n";
        std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
        return browser;
    }

    void TearDown() override {
        if (app && app->isRunning()) app->stop();
        // Sound sources a step added go once the application has ended, as a headset that stays
        // plugged in for the session.
        for (const auto& module : soundModules) runMediaTool("pactl", {"unload-module", module});
        forgetTheKeychain();
        if (!HasFailure()) std::filesystem::remove_all(home);
    }

    std::string log() const { return readText(home / "orbel-video.log"); }

    std::vector<std::string> soundModules; // PulseAudio modules loaded by the steps
    std::filesystem::path backendFolder() const { return home / "data" / "orbel-video" / "local-backend"; }

    // Positions in the main window of the options panel: it fills the home
    // screen's "Record" segment (under the 11-point arrow, the 50-point top bar and its line, and
    // the segments with their margins), 420 x 393.
    static constexpr int panelTop = 11 + 50 + 1 + 10 + 45 + 10;

    static constexpr QPoint cameraTile{210, panelTop + 79};
    static constexpr QPoint startButton{180, panelTop + 393 - 48};
    static constexpr QPoint finishButton{210, panelTop + 393 - 48};
    static constexpr QRect timerArea{140, panelTop + 60, 140, 50};
    static constexpr QRect uploadStrip{24, panelTop + 16, 372, 60};

    // The time badge of a recording: 100 x 40, 10 left of the 360-point markup tool bar, which
    // sits 10 inside the screen's bottom-right corner.
    static QRect timerBadge() {
        platform::XConnection connection;
        return {int(connection.rootWidth()) - 10 - 360 - 10 - 100, int(connection.rootHeight()) - 10 - 40, 100, 40};
    }

    std::filesystem::path recordingsFolder() const { return home / "data" / "Orbel Video"; }

    // The chunk files of every recording, kept by hard links as they appear: the application
    // removes its recording folder once the upload and the local copy are done.
    void keepChunks() {
        std::error_code error;
        for (const auto& folder : std::filesystem::directory_iterator(recordingsFolder(), error)) {
            if (!folder.is_directory()) continue;
            for (const auto& file : std::filesystem::directory_iterator(folder.path(), error)) {
                const auto name = file.path().filename().string();
                if (name.rfind("captured-", 0) != 0 || file.path().extension() != ".mp4") continue;
                const auto kept = home / "kept" / folder.path().filename() / name;
                if (std::filesystem::exists(kept)) continue;
                if (std::find(keptFolders.begin(), keptFolders.end(), kept.parent_path()) == keptFolders.end()) {
                    keptFolders.push_back(kept.parent_path());
                }
                std::filesystem::create_directories(kept.parent_path());
                std::filesystem::create_hard_link(file.path(), kept, error);
            }
        }
    }

    std::size_t keptRecordings() const { return keptFolders.size(); }

    // Waits for `done`, keeping chunks meanwhile.
    bool waitKeeping(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        return waitUntil(
            [&] {
                keepChunks();
                return done();
            },
            timeout);
    }

    std::size_t logCount(const std::string& line) const {
        const auto text = log();
        std::size_t n = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }

    std::size_t backendRequests(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& request : backend->requests()) n += request.path == path;
        return n;
    }

    // The joined copies in the product's folder of the Movies folder.
    std::vector<std::filesystem::path> joinedCopies() const {
        std::vector<std::filesystem::path> copies;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(home / "Videos" / "Orbel Video", error)) {
            if (entry.is_regular_file() && entry.path().extension() == ".mp4") copies.push_back(entry.path());
        }
        return copies;
    }

    // The window `find` looks up, once it is found (or nothing after `time`): one lookup can miss a
    // window that is there while the application makes or closes others (the X server's lists
    // change under the lookup).
    template <typename Find>
    static std::optional<XWindow> awaitWindow(Find find, std::chrono::milliseconds time = stepTime) {
        std::optional<XWindow> window;
        waitUntil([&] { return (window = find()).has_value(); }, time);
        return window;
    }

    // The visible "Video Preview" window, if any, with the place of its content on the screen.
    static std::optional<XWindow> previewWindow() {
        const auto found = x("xdotool", {"search", "--onlyvisible", "--name", "^Video Preview$"});
        const std::string id = found.standardOutput.substr(0, found.standardOutput.find('\n'));
        if (!found.succeeded() || id.empty()) return std::nullopt;
        const auto info = x("xwininfo", {"-id", id}).standardOutput;
        static const std::regex left(R"(Absolute upper-left X:\s+(-?\d+))"), top(R"(Absolute upper-left Y:\s+(-?\d+))");
        std::smatch x0, y0;
        if (!std::regex_search(info, x0, left) || !std::regex_search(info, y0, top)) return std::nullopt;
        return XWindow{id, QRect(std::stoi(x0[1]), std::stoi(y0[1]), 800, 584)};
    }

    // The ids of the videos the back end was asked to preview since its log was cleared.
    std::vector<std::string> previewedAssets() const {
        std::vector<std::string> assets;
        for (const auto& request : backend->requests()) {
            if (request.path.rfind("/video/preview/", 0) == 0) assets.push_back(request.path.substr(15));
        }
        return assets;
    }

    // The application's alert once it is on screen (pictured as `name`, unless empty), or nothing if
    // none opens.
    std::optional<XWindow> theAlert(const std::string& name) {
        std::optional<XWindow> alert;
        if (!waitUntil([&] { return (alert = alertWindow()).has_value(); }, stepTime)) return std::nullopt;
        spinEventLoop(300ms); // drawn
        if (!name.empty()) screenshot(name);
        return alert;
    }

    // Presses a question's second button ("OK", "Cancel Upload") from the keyboard: once the
    // question has the focus, its first button has it, and Tab moves it on.
    void pressTheSecondButton(const XWindow& question) {
        xdotool({"windowactivate", "--sync", question.id});
        spinEventLoop(300ms); // the question's focus settles on its first button
        xdotool({"key", "Tab"});
        spinEventLoop(200ms);
        xdotool({"key", "space"});
    }

    // The Video Flows window, while it is on screen.
    static std::optional<XWindow> videoFlowsWindow() { return windowOfSize({650, 650}, "Video Flows"); }

    static std::string clipboard(const std::string& target) {
        return x("xclip", {"-o", "-selection", "clipboard", "-t", target}).standardOutput;
    }

    // The copied block as the application writes it (the link escaped as HTML).
    static std::string linkHTML(const std::string& link) {
        std::string escaped;
        for (char c : link) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
        return "<div id=\"copyLinkWithThumbnailTarget\" aria-hidden=\"true\" tabindex=\"-1\" >\n"
               "    <div style=\"padding-top: 7px;\">\n"
               "        <a href=\"" +
               escaped + "\" target=\"_blank\" tabindex=\"-1\" style=\"cursor: pointer;\">" + escaped +
               "</a>\n    </div>\n    <div><br></div>\n</div>";
    }

    // Closes every preview window on screen, as the user does (Alt+F4 in each).
    void closeThePreviews() {
        for (int attempt = 0; attempt < 10; ++attempt) {
            const auto preview = previewWindow();
            if (!preview) return;
            xdotool({"windowactivate", "--sync", preview->id, "key", "--clearmodifiers", "alt+F4"});
            waitUntil(
                [&] {
                    const auto now = previewWindow();
                    return !now || now->id != preview->id;
                },
                5s);
        }
        EXPECT_FALSE(previewWindow().has_value()) << "a preview window does not close";
    }

    static std::optional<XWindow> preferencesWindow() { return windowOfSize({380, 532}, "Preferences"); }

    // The newest recording's first chunk holds pictures: the recording has begun. (A chunk's file
    // is made ready ahead, its header written, even during the countdown, so a file with a header
    // alone says nothing; the muxer writes its pictures out 32 KiB at a time.)
    bool chunkBeingWritten() const {
        std::error_code ec;
        return !keptFolders.empty() && std::filesystem::file_size(keptFolders.back() / "captured-01.mp4", ec) > 4096 &&
               !ec;
    }

    // The session ends the application: it quits cleanly.
    void quit() {
        EXPECT_EQ(app->stop(), 0) << log();
        EXPECT_NE(log().find("orbel-video: stopped"), std::string::npos);
    }

    // The window spans the icon sideways (its arrow points at it) and hangs from the icon's lower
    // edge, or from the tray's edge just under it.
    bool isUnderTheIcon(const std::optional<XWindow>& popover) const {
        if (!popover) return false;
        const QRect& frame = popover->frame;
        return frame.left() <= icon.center().x() && icon.center().x() <= frame.right() &&
               frame.top() >= icon.bottom() + 1 && frame.top() <= icon.bottom() + 8;
    }

    void forgetTheKeychain() const {
        for (const auto& account : {Keychain::authTokenAccount, Keychain::apiKeyAccount, Keychain::emailAccount}) {
            Keychain::deletePassword(keychainService, account);
        }
    }

    // Where the sign-in screen's controls are in the main window (under its 11-point arrow).
    static constexpr QPoint emailField{210, 11 + 109};

    // The home window's "Recent Videos" tab, and the copy-link button of its first row.
    static constexpr QPoint recentVideosTab{10 + 77 + 118 / 2, 11 + 33};

    // The home window's first tab, its "Video Flows" segment and the first template of the list.
    static constexpr QPoint homeTab{10 + 77 / 2, 11 + 33};

    static constexpr QPoint videoFlowsSegment{16 + 5 + 186 + 6 + 186 / 2, 11 + 51 + 10 + 4 + 37 / 2};
    static constexpr QPoint recordSegment{16 + 5 + 186 / 2, 11 + 51 + 10 + 4 + 37 / 2};
    static constexpr QPoint firstTemplate{10 + 388 / 2, 11 + 51 + 10 + 45 + 10 + 10 + 110 / 2};
    static constexpr QPoint firstRowCopyLink{420 - 16 - 14, 11 + 51 + 46};

    // The preview window's play button (centred on the picture), its elapsed time and "Copy Link".
    static constexpr QPoint previewPlayButton{20 + 760 / 2, 20 + 359 / 2};

    // (The time bar sits between the play/pause control and the sound in the controls under the
    // picture.)
    static constexpr QRect previewElapsedTime{20 + 4 + 30 + 2 + 8, 20 + 389 - 30, 60, 30};
    static constexpr QRect previewPlayPauseControl{20 + 4, 20 + 389 - 30, 30, 30};
    static constexpr QPoint previewCopyLinkButton{800 - 20 - 36 - 1 - 98 / 2, 584 - 68 / 2};

    // In the Video Flows window: the third step of the step bar (its strip 72 points in, 10 before
    // the first tile, tiles 87 wide 20 apart), the first of the empty card's three choices
    // ("Import Video"), the import menu's second row (over the step bar, 60 points a row) and the
    // picker's Cancel.
    static constexpr QPoint stepThree{72 + 10 + 2 * 107 + 87 / 2, 500 + 30 + 45};

    static constexpr QPoint importVideoChoice{24 + 602 / 6, 35 + 141 + 69 + 40};
    static constexpr QPoint importFromLibraryRow{400, 500 + 60 + 30};
    static constexpr QPoint pickerCancel{10 + 35, 18};

    // The card's player in the Video Flows window (under the title bar's 35 points, the card's
    // texts 141 points down the scroll area), 650 x 250.
    static constexpr QRect cardPlayer{0, 35 + 141, 650, 250};

    // The Video Flows window's "Merge & Save", and the merge screen's Back (top left).
    static constexpr QPoint mergeAndSave{650 - 10 - 60, 16};
    static constexpr QPoint mergeBack{10 + 40, 16};

    // The options panel's screen-mode drop-down (under the tiles) and the rows of its list, 30
    // points each, opening under it: "Full screen", "Window", "Custom size". The chooser that
    // takes the panel's place in the home window has its Back in its 44-point header.
    static constexpr QPoint screenModeDropDown{120, panelTop + 24 + 119 + 24 + 44 / 2};
    static constexpr QPoint screenModeRow(int row) { return {120, panelTop + 24 + 119 + 24 + 44 + 30 * row + 15}; }
    static constexpr QPoint chooserBack{8 + 30, panelTop + 44 / 2};

    // The home window's menu button and the settings panel's Preferences item; the Preferences
    // window's "Settings" tab and its "Launch at startup" switch.
    static constexpr QPoint homeMenuButton{420 - 16 - 14, 11 + 11 + 14};

    static constexpr QPoint preferencesItem{420 - 222 + 24 + 85, 11 + 52 + 10};
    static constexpr QPoint signOutItem{420 - 222 + 24 + 85, 11 + 52 + 6 * 34 + 10};
    static constexpr QPoint googleButton{15 + 122 / 2, 11 + 344 + 40 / 2};
    static constexpr QPoint settingsTab{(380 - 246) / 2 + 113 + 20 + 56, 16 + 16};
    static constexpr QPoint launchAtStartupSwitch{380 - 24 - 22, 16 + 32 + 12 + 204 + 2 * 44 + 22};

    QRect openThePopover() {
        if (!windowOfSize(popoverSize)) clickTheApplication(icon.center());
        EXPECT_TRUE(waitUntil([] { return windowOfSize(popoverSize).has_value(); }, stepTime));
        // Until it has settled under the icon (it follows the icon while the tray places it).
        QRect settled;
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto before = windowOfSize(popoverSize);
                spinEventLoop(200ms);
                const auto after = windowOfSize(popoverSize);
                if (!before || !after || before->frame != after->frame || !isUnderTheIcon(after)) return false;
                settled = after->frame;
                return true;
            },
            stepTime));
        return settled;
    }

    static void xdotool(const std::vector<std::string>& arguments) {
        const auto run = x("xdotool", arguments);
        EXPECT_TRUE(run.succeeded()) << run.describeFailure("xdotool");
    }

    void expectTheTokenOnlyInTheKeyring() {
        // The user's record and items are written on the user manager's queue after the sign-in.
        std::string token;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto stored = Keychain::readPassword(keychainService, Keychain::authTokenAccount);
                if (stored) token = *stored;
                return !token.empty();
            },
            stepTime))
            << "the token is in the keyring";
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(readText(entry.path()).find(token), std::string::npos) << entry.path() << " holds the token";
        }
    }

    FakeNotificationServer desktop;
    std::filesystem::path home = makeTempDir("ov-road");
    std::string bucket = bucketForTheBackend();
    std::vector<std::filesystem::path> keptFolders; // in the order the recordings began
    std::string stopLink;                           // the link copied when the first recording stopped
    std::string keychainService = "org.orbelvideo.road." + std::to_string(::getpid()) + "." + home.filename().string();
    // The local back end keeps its state where the launcher's would, so that a launch through the
    // launcher takes it over.
    std::unique_ptr<LocalBackend> backend = std::make_unique<LocalBackend>(backendFolder());
    std::map<std::string, std::string> environment;
    std::unique_ptr<ApplicationProcess> app;
    QRect icon;
};

} // namespace ov::test::road
