// The user's road through the application, end to end: the real executable on the tests' X
// server (with its window manager, compositor and tray), against the local back end and object
// store, driven only by input events (xdotool). Each stage of the road is a step of its own;
// later stages add theirs in the order a user meets them.
#include "e2e/RoadScreen.h"

#include "backend/Keychain.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "platform/ui/Pasteboard.h"
#include "support/ApplicationProcess.h"
#include "support/Compositor.h"
#include "support/FakeNotificationServer.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestScene.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <nlohmann/json.hpp>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace road;

// A bucket of the tests' object store that the local back end hands out for recordings (read
// from the environment when the back end starts).
std::string bucketForTheBackend() {
    if (!LocalObjectStore::available()) return {};
    const std::string bucket = LocalObjectStore::makeBucket();
    ::setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
    return bucket;
}

class UserRoadTest : public ::testing::Test {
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
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        const std::string endpoint = LocalObjectStore::endpoint();
        environment = {{"HOME", home.string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_DATA_HOME", (home / "data").string()},
                       {"XDG_STATE_HOME", (home / "state").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"XDG_RUNTIME_DIR", (home / "run").string()},
                       {"XDG_VIDEOS_DIR", (home / "Videos").string()},
                       {"OV_SETTINGS_FILE", (home / "no-settings.conf").string()},
                       {"OV_BACKEND_URL", backend.baseURL()},
                       {"OV_S3_ENDPOINT", endpoint},
                       {"OV_COGNITO_ENDPOINT", endpoint},
                       {"OV_IDENTITY_POOL_ID", "us-east-1:local-pool"},
                       {"OV_APP_IDENTIFIER", keychainService},
                       {"OV_NOTIFICATIONS_SERVICE", desktop.serviceName()},
                       {"OV_XDG_OPEN", makeTheBrowser().string()},
                       {"QT_QPA_PLATFORM", "xcb"}};
    }

    // The user's browser, for the application's "xdg-open": it notes each address it is given
    // in "browser.log" (which never sees a token); a web page of the back end is fetched, and
    // when the page sends the browser to an address of the application, that address is opened
    // with the application (whose running instance takes it) and "browser.log" says whether it
    // carried a state.
    fs::path makeTheBrowser() const {
        const fs::path browser = home / "browser.sh";
        const std::string application = (fs::path(OV_BINARY_DIR) / "src" / "orbel-video").string();
        std::ofstream(browser) << "#!/bin/sh\n"
                                  "echo \"opened $1\" >> \"$HOME/browser.log\"\n"
                                  "case \"$1\" in http://*|https://*) ;; *) exit 0 ;; esac\n"
                                  "target=$(curl --noproxy '*' -s -o /dev/null -w '%{redirect_url}' \"$1\") || exit 0\n"
                                  "case \"$target\" in orbelvideo:*) ;; *) exit 0 ;; esac\n"
                                  "case \"$target\" in *state=*) echo \"callback with a state\" ;;\n"
                                  "  *) echo \"callback without a state\" ;; esac >> \"$HOME/browser.log\"\n"
                                  "exec '"
                               << application << "' \"$target\"\n";
        fs::permissions(browser, fs::perms::owner_all);
        return browser;
    }
    void TearDown() override {
        if (app && app->isRunning()) app->stop();
        forgetTheKeychain();
        if (!HasFailure()) fs::remove_all(home);
    }

    std::string log() const { return readText(home / "orbel-video.log"); }

    // --- The steps of the road

    // The application starts signed out: its icon appears in the tray and the main window opens
    // at once under it, with the sign-in screen.
    void launch() {
        app = std::make_unique<ApplicationProcess>(environment, home / "orbel-video.log");
        ASSERT_TRUE(waitUntil([&] { return windowOfSize(iconSize).has_value(); }, 60s)) << "no tray icon; log:\n"
                                                                                        << log();
        icon = windowOfSize(iconSize)->frame;
        // (It may open before the tray has placed the icon, and then follows the icon.)
        ASSERT_TRUE(waitUntil([&] { return isUnderTheIcon(windowOfSize(popoverSize)); }, 30s)) << log();
        screenshot("road-01-launch-signed-out");
    }

    // A click elsewhere closes the main window; a click on the icon opens it again under the icon;
    // another click elsewhere closes it.
    void toggleThePopover() {
        const QPoint elsewhere(300, 700);
        click(elsewhere);
        ASSERT_TRUE(waitUntil([] { return !windowOfSize(popoverSize); }, stepTime)) << "a click elsewhere hides it";
        clickTheApplication(icon.center());
        ASSERT_TRUE(waitUntil([&] { return isUnderTheIcon(windowOfSize(popoverSize)); }, stepTime))
            << "the icon opens it";
        screenshot("road-02-popover-from-the-icon");
        clickTheApplication(icon.center());
        ASSERT_TRUE(waitUntil([] { return !windowOfSize(popoverSize); }, stepTime)) << "the icon closes it again";
        clickTheApplication(icon.center());
        ASSERT_TRUE(waitUntil([] { return windowOfSize(popoverSize).has_value(); }, stepTime));
        click(elsewhere);
        ASSERT_TRUE(waitUntil([] { return !windowOfSize(popoverSize); }, stepTime));
    }

    // The browser opens "orbelvideo://signin?..." while no sign-in of the application's own is
    // pending: the second launch hands the address to the running application and ends; the
    // address is refused (and the main window shows).
    void browserCallbackNobodyAskedFor() {
        ApplicationProcess second(environment, home / "second.log",
                                  {"orbelvideo://signin?email=intruder%40example.test&token=stolen"});
        EXPECT_EQ(second.wait(60), 0) << readText(home / "second.log");
        EXPECT_TRUE(waitUntil([&] { return log().find("sign-in: callback refused") != std::string::npos; }, stepTime))
            << log();
        EXPECT_EQ(log().find("intruder"), std::string::npos) << "no value of the address is logged";
        EXPECT_TRUE(waitUntil([] { return windowOfSize(popoverSize).has_value(); }, stepTime));
        EXPECT_EQ(applicationWindows().size(), 2u) << "still one icon and one main window";
    }

    // The sign-in screen, typed into: the e-mail, Return (to the password), the password, Return.
    // The main window then shows the signed-in content; the token is in the keyring and in no
    // file under HOME.
    void signInByTyping() {
        const QRect popover = openThePopover();
        clickTheApplication(popover.topLeft() + emailField);
        xdotool({"type", "--delay", "30", "road@example.com"});
        xdotool({"key", "Return"});
        xdotool({"type", "--delay", "30", "road password"});
        xdotool({"key", "Return"});
        ASSERT_TRUE(waitUntil([&] { return log().find("sign-in: signed in") != std::string::npos; }, stepTime))
            << log();
        screenshot("road-03-signed-in");
        expectTheTokenOnlyInTheKeyring();
    }

    // Signed out from the home's menu, the user signs in again with a provider's page in the
    // browser: the product's page sends no state back, and the sign-in the user started here
    // finishes with the browser account; its token is in the keyring only.
    void signOutThenSignInThroughTheBrowser() {
        QRect popover = openThePopover();
        const QRect item(popover.topLeft() + signOutItem - QPoint(100, 15), QSize(200, 30));
        const QImage closed = grab(item);
        clickTheApplication(popover.topLeft() + homeMenuButton);
        ASSERT_TRUE(settlesAfterChange(item, closed)) << "the menu panel never slid in";
        clickTheApplication(popover.topLeft() + signOutItem);
        ASSERT_TRUE(waitUntil(
            [&] { return !Keychain::readPassword(keychainService, Keychain::authTokenAccount).isSuccess(); }, stepTime))
            << "signed out; log:\n"
            << log();

        popover = openThePopover();
        spinEventLoop(500ms); // the sign-in screen is drawn
        screenshot("road-14-signed-out");
        const QImage signedOut = grab(popover);
        const std::size_t signedIn = logCount("sign-in: signed in");
        clickTheApplication(popover.topLeft() + googleButton);
        ASSERT_TRUE(waitUntil([&] { return logCount("sign-in: signed in") > signedIn; }, stepTime))
            << "browser:\n"
            << readText(home / "browser.log") << "log:\n"
            << log();
        const std::string browser = readText(home / "browser.log");
        EXPECT_NE(browser.find("opened " + backend.baseURL() + "users/auth/google_oauth2?signin_from=ios_mac_app"),
                  std::string::npos)
            << browser;
        EXPECT_NE(browser.find("callback without a state"), std::string::npos) << browser;
        EXPECT_EQ(log().find("token="), std::string::npos) << "no value of the callback is logged";
        // The home screen in place of the sign-in screen (and its spinner, which moves).
        EXPECT_TRUE(settlesAfterChange(popover, signedOut)) << "the main window never settled";
        screenshot("road-15-signed-in-through-the-browser");
        expectTheTokenOnlyInTheKeyring();
    }

    // --- Recording from the options panel. Positions in the main window: the panel fills the home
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

    fs::path recordingsFolder() const { return home / "data" / "Orbel Video"; }

    // The chunk files of every recording, kept by hard links as they appear: the application
    // removes its recording folder once the upload and the local copy are done.
    void keepChunks() {
        std::error_code error;
        for (const auto& folder : fs::directory_iterator(recordingsFolder(), error)) {
            if (!folder.is_directory()) continue;
            for (const auto& file : fs::directory_iterator(folder.path(), error)) {
                const auto name = file.path().filename().string();
                if (name.rfind("captured-", 0) != 0 || file.path().extension() != ".mp4") continue;
                const auto kept = home / "kept" / folder.path().filename() / name;
                if (fs::exists(kept)) continue;
                if (std::find(keptFolders.begin(), keptFolders.end(), kept.parent_path()) == keptFolders.end()) {
                    keptFolders.push_back(kept.parent_path());
                }
                fs::create_directories(kept.parent_path());
                fs::create_hard_link(file.path(), kept, error);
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
        for (const auto& request : backend.requests()) n += request.path == path;
        return n;
    }

    // Signed in, the main window shows the options panel: the camera off (the tests have
    // none), start; after the countdown the recording runs with the test microphone. The tray
    // icon opens the indicator with the running time; Finish stops. The chunks go to the object
    // store as they were written, the back end registers, compresses, reports and renders, the
    // link is on the clipboard and the upload strip reached 100 %.
    void recordFromThePanel() {
        const QRect popover = openThePopover();
        screenshot("road-04-options-panel");
        clickTheApplication(popover.topLeft() + cameraTile);
        spinEventLoop(300ms);
        screenshot("road-05-options-panel-without-camera");
        clickTheApplication(popover.topLeft() + startButton);
        ASSERT_TRUE(waitKeeping([&] { return keptRecordings() == 1; }, 60s)) << "no recording began; log:\n" << log();
        spinEventLoop(3s);

        // The running time shows in its badge left of the markup tools, in the screen's corner.
        const QRect badge = timerBadge();
        const auto darkShare = [](const QImage& image) {
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) dark += qGray(image.pixel(x, y)) < 90;
            return image.isNull() ? 0.0 : double(dark) / (image.width() * image.height());
        };
        EXPECT_GT(darkShare(grab(badge.adjusted(20, 4, -4, -4))), 0.5) << "no time badge on the screen";
        const QImage badgeBefore = grab(badge.adjusted(20, 0, 0, 0));
        screenshot("road-05b-recording-time-badge");
        ASSERT_TRUE(waitKeeping([&] { return grab(badge.adjusted(20, 0, 0, 0)) != badgeBefore; }, 10s))
            << "the badge's time does not move";

        const QRect during = openThePopover();
        const QImage before = grab(during.translated(0, 0)).copy(timerArea);
        screenshot("road-06-recording-indicator");
        ASSERT_TRUE(waitKeeping([&] { return grab(during).copy(timerArea) != before; }, 10s))
            << "the time does not move";
        clickTheApplication(during.topLeft() + finishButton);

        ASSERT_TRUE(waitKeeping([&] { return backendRequests("/video_delivery/render_immediately") == 1; }, 120s))
            << "the upload never finished; log:\n"
            << log();
        EXPECT_TRUE(waitUntil([&] { return logCount("the upload reached 100%") >= 1; }, stepTime));
        // The panel has seen the processing end (and hidden the main window).
        ASSERT_TRUE(waitUntil([&] { return logCount("processing finished") >= 1; }, stepTime)) << log();
        screenshot("road-07-uploaded");

        // The back end saw the road in order.
        std::vector<std::string> road;
        for (const auto& request : backend.requests()) {
            static const std::regex step(R"(^/video$|^/video/\d+/compress$|^/operation_status/status_of$|)"
                                         R"(^/video_delivery/render_immediately$)");
            if (!std::regex_match(request.path, step)) continue;
            const auto entry = request.path.find("/compress") != std::string::npos ? "compress" : request.path;
            if (road.empty() || road.back() != entry) road.push_back(entry);
        }
        EXPECT_EQ(road, (std::vector<std::string>{"/video", "compress", "/operation_status/status_of",
                                                  "/video_delivery/render_immediately"}));
        expectTheChunksInTheObjectStore(0);

        std::string link;
        EXPECT_TRUE(waitUntil(
            [&] {
                link = clipboard("text/plain");
                return link.rfind("http", 0) == 0;
            },
            stepTime))
            << "the share link is on the clipboard: '" << link << "'";
        stopLink = link;
    }

    // The joined copies in the product's folder of the Movies folder.
    std::vector<fs::path> joinedCopies() const {
        std::vector<fs::path> copies;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(home / "Videos" / "Orbel Video", error)) {
            if (entry.is_regular_file() && entry.path().extension() == ".mp4") copies.push_back(entry.path());
        }
        return copies;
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

    // The end of the recording opens the preview on its joined copy. Its play button plays it
    // (the elapsed time moves); "Copy Link" puts the link copied at the stop on the clipboard
    // again; closing the window deletes that copy.
    void thePreviewOpensOnTheRecording() {
        std::optional<XWindow> preview;
        ASSERT_TRUE(waitUntil([&] { return (preview = previewWindow()).has_value(); }, stepTime))
            << "no preview after the recording; log:\n"
            << log();
        ASSERT_EQ(joinedCopies().size(), 1u) << "the joined copy is there while the preview shows it";
        spinEventLoop(1s);
        screenshot("road-07-preview");

        const QRect elapsed = previewElapsedTime.translated(preview->frame.topLeft());
        const QImage atStart = grab(elapsed);
        clickTheApplication(preview->frame.topLeft() + previewPlayButton);
        EXPECT_TRUE(waitUntil([&] { return grab(elapsed) != atStart; }, stepTime))
            << "the elapsed time never moved; log:\n"
            << log();
        screenshot("road-07-preview-playing");

        // The clipboard holds something else; "Copy Link" copies the recording's link again.
        platform::Pasteboard::setText("something else");
        ASSERT_EQ(readClipboardAnswering("text/plain"), "something else");
        clickTheApplication(preview->frame.topLeft() + previewCopyLinkButton);
        std::string copied;
        EXPECT_TRUE(waitUntil(
            [&] {
                copied = readClipboardAnswering("text/plain");
                return copied == stopLink;
            },
            stepTime))
            << "the preview copied '" << copied << "', the stop '" << stopLink << "'";
        EXPECT_EQ(readClipboardAnswering("text/html"), linkHTML(stopLink));
        screenshot("road-07-preview-link-copied");

        xdotool({"windowactivate", "--sync", preview->id});
        xdotool({"key", "alt+F4"});
        ASSERT_TRUE(waitUntil([] { return !previewWindow(); }, stepTime)) << "the window closes";
        EXPECT_TRUE(waitUntil([&] { return joinedCopies().empty(); }, stepTime)) << "closing deletes the copy";
    }

    // Every chunk kept of the recording is in the bucket once (since the bucket's log was last
    // reset), byte for byte, under its number.
    void expectTheChunksInTheObjectStore(std::size_t recording) {
        ASSERT_LT(recording, keptFolders.size());
        std::vector<fs::path> chunks;
        for (const auto& file : fs::directory_iterator(keptFolders[recording])) chunks.push_back(file.path());
        std::vector<std::string> keys;
        for (const auto& entry : LocalObjectStore::log(bucket)) {
            if (entry["op"] == "CompleteMultipartUpload") keys.push_back(entry["key"].get<std::string>());
        }
        ASSERT_EQ(keys.size(), chunks.size());
        std::sort(chunks.begin(), chunks.end());
        // A few chunks go up side by side: their completions come in any order.
        const auto number = [](const std::string& key) { return std::stoi(key.substr(key.rfind('/') + 1)); };
        std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return number(a) < number(b); });
        platform::S3Client client(
            LocalObjectStore::configuration(),
            std::make_shared<platform::StaticCredentialsProvider>(LocalObjectStore::testCredentials()));
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            auto object = client.getObject(bucket, keys[i]);
            ASSERT_TRUE(object.isSuccess()) << keys[i];
            EXPECT_TRUE(*object == fileBytes(chunks[i])) << keys[i] << " differs from " << chunks[i];
        }
    }

    // The object store refuses every part: after the stop the upload strip offers a retry; once
    // the store works again, Retry (its link, then the alert's first button) finishes the upload.
    void retryAFailedUpload() {
        LocalObjectStore::inject(bucket,
                                 {{"op", "UploadPart"}, {"times", 1000}, {"status", 400}, {"code", "InvalidRequest"}});
        const QRect popover = openThePopover();
        clickTheApplication(popover.topLeft() + startButton);
        ASSERT_TRUE(waitKeeping([&] { return keptRecordings() == 2; }, 60s)) << "no second recording; log:\n" << log();
        spinEventLoop(2s);
        clickTheApplication(openThePopover().topLeft() + finishButton);
        ASSERT_TRUE(waitKeeping([&] { return logCount("the upload failed; retry offered") >= 1; }, 120s)) << log();

        platform::HttpExchangeRequest reset;
        reset.method = "POST";
        reset.url = LocalObjectStore::endpoint() + "/__ov/reset?bucket=" + bucket;
        platform::performHttpExchange(reset);

        const QRect shown = openThePopover();
        screenshot("road-08-upload-failed");
        // The "retry?" link is the one accent-coloured text of the strip.
        const QImage strip = grab(shown).copy(uploadStrip);
        QPoint sum;
        int count = 0;
        for (int y = 0; y < strip.height(); ++y) {
            for (int x = 0; x < strip.width(); ++x) {
                const QColor c = strip.pixelColor(x, y);
                if (std::abs(c.red() - 244) < 30 && std::abs(c.green() - 122) < 40 && std::abs(c.blue() - 88) < 40) {
                    sum += QPoint(x, y);
                    ++count;
                }
            }
        }
        ASSERT_GT(count, 5) << "no retry link in the strip";
        clickTheApplication(shown.topLeft() + uploadStrip.topLeft() + sum / count);
        const auto retry = theAlert("road-09-retry-alert");
        ASSERT_TRUE(retry) << "the retry alert opens";
        xdotool({"windowactivate", "--sync", retry->id, "key", "Return"}); // "Retry", the first button
        ASSERT_TRUE(waitKeeping([&] { return backendRequests("/video_delivery/render_immediately") == 2; }, 120s))
            << "the retried upload never finished; log:\n"
            << log();
        EXPECT_TRUE(waitUntil([&] { return logCount("the upload reached 100%") >= 2; }, stepTime));
        EXPECT_TRUE(waitUntil([&] { return logCount("processing finished") >= 2; }, stepTime));
        expectTheChunksInTheObjectStore(1);
    }

    // The home window lists the newest recording at the top of "Recent Videos" (from the back
    // end), and its copy-link button puts the link on the clipboard as HTML and as plain text.
    void openHomeSeeTheRecordingCopyItsLink() {
        backend.addLibraryVideo({{"email", "road@example.com"}, {"title", "An older recording"}, {"rendered", true}});
        const auto recording =
            backend.addLibraryVideo({{"email", "road@example.com"}, {"title", "Road recording"}, {"rendered", true}});
        const std::string link = recording.at("new_share_url").get<std::string>();

        const QRect popover = openThePopover();
        backend.clearRequests();
        clickTheApplication(popover.topLeft() + recentVideosTab);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& request : backend.requests()) {
                    if (request.path == "/video/all_videos/0") return true;
                }
                return false;
            },
            stepTime))
            << "the tab asks for the recent videos; log:\n"
            << log();
        spinEventLoop(1s); // the rows and their thumbnails
        screenshot("road-10-recent-videos");

        clickTheApplication(popover.topLeft() + firstRowCopyLink);
        std::string text;
        ASSERT_TRUE(waitUntil(
            [&] {
                text = clipboard("text/plain");
                return text == link;
            },
            stepTime))
            << "the top row is the new recording; the clipboard holds \"" << text << "\"";
        EXPECT_EQ(clipboard("text/html"), linkHTML(link));
        screenshot("road-11-link-copied");
    }

    // The home window's "Video Flows" segment lists the back end's templates (not the one drawn by
    // a custom component); clicking one opens the Video Flows window and hides the home window.
    void openAVideoFlow() {
        const QRect popover = openThePopover();
        clickTheApplication(popover.topLeft() + homeTab);
        spinEventLoop(300ms);
        backend.clearRequests();
        clickTheApplication(popover.topLeft() + videoFlowsSegment);
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& request : backend.requests()) {
                    if (request.path == "/video-templates") return true;
                }
                return false;
            },
            stepTime))
            << "the segment asks for the templates; log:\n"
            << log();
        spinEventLoop(1s); // the rows and their thumbnails
        screenshot("road-20-video-flows-list");

        clickTheApplication(popover.topLeft() + firstTemplate);
        ASSERT_TRUE(waitUntil([] { return videoFlowsWindow().has_value(); }, stepTime))
            << "the Video Flows window opens; log:\n"
            << log();
        EXPECT_TRUE(waitUntil([] { return !windowOfSize(popoverSize); }, stepTime)) << "the home window hides";
        screenshot("road-21-video-flows-window");
        const auto flows = videoFlowsWindow();
        ASSERT_TRUE(flows.has_value()) << "the Video Flows window stays on screen; windows:\n"
                                       << x("xwininfo", {"-root", "-tree"}).standardOutput;
        ASSERT_NO_FATAL_FAILURE(openTheLibraryFromACard(*flows));
        // Alt+F4, then the merge screen's question. Keys typed before a window has the focus can go
        // astray on a busy machine: a question that does not come, or is left open (then
        // dismissed), is asked for again (three times at most).
        bool closed = false;
        bool asked = false;
        for (int attempt = 0; attempt < 3 && !closed; ++attempt) {
            xdotool({"windowactivate", "--sync", flows->id, "key", "--clearmodifiers", "alt+F4"});
            const auto exit = theAlert(asked ? "" : "road-26-video-flows-exit-alert");
            if (!exit) continue;
            asked = true;
            EXPECT_TRUE(videoFlowsWindow().has_value()) << "nothing closes before the user confirms";
            xdotool({"windowactivate", "--sync", exit->id});
            spinEventLoop(300ms); // the question's focus settles on its first button
            xdotool({"key", "Tab"});
            spinEventLoop(200ms);
            xdotool({"key", "space"}); // "OK", the second button
            closed = waitUntil([] { return !videoFlowsWindow(); }, 5s);
            if (const auto open = alertWindow(); !closed && open) {
                xdotool({"windowactivate", "--sync", open->id, "key", "Escape"});
                waitUntil([] { return !alertWindow(); }, 5s);
            }
        }
        EXPECT_TRUE(asked) << "the merge screen asks first";
        EXPECT_TRUE(closed) << "closed by the user";
        EXPECT_TRUE(waitUntil([] { return windowOfSize(popoverSize).has_value(); }, stepTime))
            << "the home window comes back";
    }

    // Step 3 of the template ("Show the product") offers "Import Video"; its import menu's "Import
    // from Orbel Library" opens the media library picker (the library grid of the user's media)
    // over the merge screen, which lists the library's clips; Cancel takes it away.
    void openTheLibraryFromACard(const XWindow& window) {
        // The hot-key recording's preview window opens once its processing has finished (the
        // third recording of the road): after that nothing comes over the Video Flows window.
        ASSERT_TRUE(waitKeeping([&] { return logCount("processing finished") >= 3; }, 120s))
            << "the hot-key recording was never processed; log:\n"
            << log();
        spinEventLoop(1s); // the preview window maps
        xdotool({"windowactivate", "--sync", window.id});
        const QPoint flows = window.frame.topLeft();
        const QRect content(flows + QPoint(0, 35), QSize(650, 465));
        QImage before = grab(content);
        clickTheApplication(flows + stepThree);
        ASSERT_TRUE(settlesAfterChange(content, before)) << "step 3 shows its choices";
        screenshot("road-22-video-flows-step-3");
        const QRect bar(flows + QPoint(0, 500), QSize(650, 150));
        before = grab(bar);
        clickTheApplication(flows + importVideoChoice);
        ASSERT_TRUE(settlesAfterChange(bar, before)) << "the import menu comes up over the step bar";
        screenshot("road-23-import-menu");
        backend.clearRequests();
        clickTheApplication(flows + importFromLibraryRow);
        ASSERT_TRUE(waitUntil([&] { return backendRequests("/video/get_all_videos") >= 1; }, stepTime))
            << "the picker asks for the library's clips; log:\n"
            << log();
        for (const auto& request : backend.requests()) {
            if (request.path != "/video/get_all_videos") continue;
            EXPECT_EQ(request.queryFields()["fetch_videos"], "true");
            EXPECT_EQ(request.queryFields()["offset"], "0");
        }
        spinEventLoop(1500ms); // the items and their thumbnails
        screenshot("road-24-library-picker");
        before = grab(content);
        clickTheApplication(flows + pickerCancel);
        ASSERT_TRUE(settlesAfterChange(content, before)) << "Cancel takes the picker away";
        screenshot("road-25-after-the-picker");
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

    // The start/stop hot key, typed while another window has the keyboard, starts a recording of
    // the screen; typed again once it records, it stops it: the link is on the clipboard and the
    // desktop's notification says so.
    void recordWithTheHotKey() {
        ASSERT_TRUE(desktop.isRunning()) << "the test's notification daemon";
        const std::size_t recordings = keptRecordings();
        const std::size_t told = desktop.notifications.size();
        xdotool({"key", "alt+s"});
        // Recording: the first chunk file of a new recording is being written.
        ASSERT_TRUE(waitKeeping([&] { return keptRecordings() > recordings && chunkBeingWritten(); }, stepTime))
            << "the hot key started nothing; log:\n"
            << log();
        screenshot("road-12-recording-from-the-hot-key");
        xdotool({"key", "alt+s"});
        ASSERT_TRUE(waitUntil([&] { return desktop.notifications.size() > told; }, stepTime))
            << "no desktop notification; log:\n"
            << log();
        EXPECT_EQ(desktop.notifications[told].title, "Video recorded successfully");
        EXPECT_EQ(desktop.notifications[told].body, "URL has been copied to clipboard");
        const std::string link = clipboard("text/plain");
        EXPECT_EQ(link.rfind(backend.baseURL() + "share/", 0), 0u) << link;
    }

    // The user's desktop may run no compositing manager (openbox alone) or one: on each, the hot
    // key records a known moving scene (another application's window). The countdown shows over
    // the scene without blacking it out, and the recorded pictures hold the scene as it moves
    // (pictured beside the scene on the screen). Each recording's preview is closed again.
    void recordTheSceneOnEitherDesktop() {
        ASSERT_TRUE(Compositor::isSwitchable()) << "the tests' compositor cannot be switched here";
        closeThePreviews();
        for (const bool composited : {false, true}) {
            const std::string name = composited ? "composited" : "plain";
            Desktop switched(composited);
            ASSERT_TRUE(switched.isReady()) << "the " << name << " desktop";
            TestScene scene(sceneFrame);
            ASSERT_TRUE(scene.isShown());
            ASSERT_TRUE(waitUntil([&] { return scene.seenIn(grab(scene.frame()), scene.frame()).blockX.has_value(); },
                                  stepTime))
                << "the scene never showed";
            const std::size_t recordings = keptRecordings();
            const std::size_t told = desktop.notifications.size();
            xdotool({"key", "alt+s"});
            // The countdown: its ring (150 points across, in its orange) in the middle of the
            // display. Without a compositor it leaves the scene as it is around the ring; with one
            // it dims the scene without hiding it.
            const QRect ringEdge(displaySize.width() / 2 - 75 + 1, displaySize.height() / 2, 4, 1);
            ASSERT_TRUE(waitUntil(
                [&] {
                    const QColor c = grab(ringEdge).pixelColor(1, 0);
                    return std::abs(c.red() - 244) < 24 && std::abs(c.green() - 122) < 24 &&
                           std::abs(c.blue() - 88) < 24;
                },
                stepTime))
                << "no countdown on the " << name << " desktop; log:\n"
                << log();
            const QImage duringCountdown = grab(scene.frame());
            screenshot("road-14-countdown-" + name);
            if (composited) {
                // The middle of the first bar, the lightest.
                const QColor firstBar =
                    duringCountdown.pixelColor(scene.frame().width() / 16, scene.barsArea().height() / 2);
                EXPECT_GT(firstBar.lightness(), 60) << "the countdown hides the scene on the composited desktop";
            } else {
                EXPECT_LT(scene.seenIn(duringCountdown, scene.frame()).worstBar, 48)
                    << "the countdown hides the scene on the plain desktop";
            }
            ASSERT_TRUE(waitKeeping([&] { return keptRecordings() > recordings && chunkBeingWritten(); }, stepTime))
                << "the hot key started nothing on the " << name << " desktop; log:\n"
                << log();
            spinEventLoop(3s);
            screenshot("road-15-recording-" + name);
            xdotool({"key", "alt+s"});
            ASSERT_TRUE(waitUntil([&] { return desktop.notifications.size() > told; }, stepTime))
                << "the recording on the " << name << " desktop did not end; log:\n"
                << log();
            const auto pictures = picturesOf(keptFolders.back() / "captured-01.mp4", home / "pictures");
            ASSERT_NO_FATAL_FAILURE(scene.expectRecordedIn(pictures, QRect(QPoint(0, 0), displaySize), name));
            if (const auto dir = screenshotDir(); !dir.empty()) {
                scene
                    .besideRecorded(grab(QRect(QPoint(0, 0), displaySize)), pictures[pictures.size() / 2],
                                    QRect(QPoint(0, 0), displaySize))
                    .save(QString::fromStdString((dir / ("road-16-scene-recorded-" + name + ".png")).string()));
            }
            ASSERT_TRUE(waitUntil([] { return previewWindow().has_value(); }, stepTime))
                << "no preview after the recording on the " << name << " desktop";
            closeThePreviews();
        }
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

    // The home window's menu opens the Preferences window; its "Launch at startup" switch removes
    // the autostart entry and writes it again, a valid desktop entry.
    void switchLaunchAtStartupInThePreferences() {
        const fs::path entry = home / "config" / "autostart" / "orbel-video.desktop";
        ASSERT_TRUE(fs::exists(entry)) << "launch at login is on unless the user turned it off";
        const QRect popover = openThePopover();
        const QRect item(popover.topLeft() + preferencesItem - QPoint(100, 15), QSize(200, 30));
        const QImage closed = grab(item);
        clickTheApplication(popover.topLeft() + homeMenuButton);
        ASSERT_TRUE(settlesAfterChange(item, closed)) << "the menu panel never slid in";
        clickTheApplication(popover.topLeft() + preferencesItem);
        // Once the window manager has placed it.
        std::optional<XWindow> preferences;
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto before = preferencesWindow();
                spinEventLoop(200ms);
                preferences = preferencesWindow();
                return before && preferences && before->frame == preferences->frame;
            },
            stepTime))
            << "no Preferences window; windows:\n"
            << x("xwininfo", {"-root", "-tree"}).standardOutput << "log:\n"
            << log();
        // The "Settings" tab: the switch shows where the shortcuts were. A click on a window that
        // does not take input yet on a loaded machine is lost: it is made again.
        const QPoint switchAt = preferences->frame.topLeft() + launchAtStartupSwitch;
        const QRect switchArea(switchAt - QPoint(30, 12), QSize(60, 24));
        bool settings = false;
        for (int attempt = 0; attempt < 3 && !settings; ++attempt) {
            const QImage shortcuts = grab(switchArea);
            clickTheApplication(preferences->frame.topLeft() + settingsTab);
            settings = settlesAfterChange(switchArea, shortcuts);
        }
        ASSERT_TRUE(settings) << "the Settings tab never showed";
        clickTheApplication(switchAt);
        EXPECT_TRUE(waitUntil([&] { return !fs::exists(entry); }, stepTime)) << "switched off; log:\n" << log();
        screenshot("road-13-preferences");
        clickTheApplication(switchAt);
        ASSERT_TRUE(waitUntil([&] { return fs::exists(entry); }, stepTime)) << "switched on";
        const auto validate = x("desktop-file-validate", {entry.string()});
        EXPECT_TRUE(validate.succeeded()) << validate.standardOutput << validate.standardError;
        // Done with the Preferences: the user closes them (while they are open a video flow
        // would bring them to the front instead of opening).
        xdotool({"windowactivate", "--sync", preferences->id, "key", "--clearmodifiers", "alt+F4"});
        ASSERT_TRUE(waitUntil([] { return !preferencesWindow(); }, stepTime)) << "the Preferences close";
    }

    static std::optional<XWindow> preferencesWindow() { return windowOfSize({380, 532}, "Preferences"); }

    // The newest recording's first chunk has something in it.
    bool chunkBeingWritten() const {
        std::error_code ec;
        return !keptFolders.empty() && fs::file_size(keptFolders.back() / "captured-01.mp4", ec) > 0 && !ec;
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
    static constexpr QPoint firstTemplate{10 + 388 / 2, 11 + 51 + 10 + 45 + 10 + 10 + 110 / 2};
    static constexpr QPoint firstRowCopyLink{420 - 16 - 14, 11 + 51 + 46};
    // The preview window's play button (centred on the picture), its elapsed time and "Copy Link".
    static constexpr QPoint previewPlayButton{20 + 760 / 2, 20 + 359 / 2};
    static constexpr QRect previewElapsedTime{20 + 8, 20 + 389 - 30, 60, 30};
    static constexpr QPoint previewCopyLinkButton{800 - 20 - 36 - 1 - 98 / 2, 584 - 68 / 2};
    // In the Video Flows window: the third step of the step bar (its strip 72 points in, 10 before
    // the first tile, tiles 87 wide 20 apart), the first of the empty card's three choices
    // ("Import Video"), the import menu's second row (over the step bar, 60 points a row) and the
    // picker's Cancel.
    static constexpr QPoint stepThree{72 + 10 + 2 * 107 + 87 / 2, 500 + 30 + 45};
    static constexpr QPoint importVideoChoice{24 + 602 / 6, 35 + 141 + 69 + 40};
    static constexpr QPoint importFromLibraryRow{400, 500 + 60 + 30};
    static constexpr QPoint pickerCancel{10 + 35, 18};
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
        for (const auto& entry : fs::recursive_directory_iterator(home)) {
            if (!entry.is_regular_file()) continue;
            EXPECT_EQ(readText(entry.path()).find(token), std::string::npos) << entry.path() << " holds the token";
        }
    }

    FakeNotificationServer desktop;
    fs::path home = makeTempDir("ov-road");
    std::string bucket = bucketForTheBackend();
    std::vector<fs::path> keptFolders; // in the order the recordings began
    std::string stopLink;              // the link copied when the first recording stopped
    std::string keychainService = "org.orbelvideo.road." + std::to_string(::getpid()) + "." + home.filename().string();
    LocalBackend backend;
    std::map<std::string, std::string> environment;
    std::unique_ptr<ApplicationProcess> app;
    QRect icon;
};

TEST_F(UserRoadTest, TheUsersRoad) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(toggleThePopover());
    ASSERT_NO_FATAL_FAILURE(browserCallbackNobodyAskedFor());
    ASSERT_NO_FATAL_FAILURE(signInByTyping());
    ASSERT_NO_FATAL_FAILURE(recordFromThePanel());
    ASSERT_NO_FATAL_FAILURE(thePreviewOpensOnTheRecording());
    ASSERT_NO_FATAL_FAILURE(retryAFailedUpload());
    ASSERT_NO_FATAL_FAILURE(openHomeSeeTheRecordingCopyItsLink());
    ASSERT_NO_FATAL_FAILURE(recordWithTheHotKey());
    ASSERT_NO_FATAL_FAILURE(recordTheSceneOnEitherDesktop());
    ASSERT_NO_FATAL_FAILURE(switchLaunchAtStartupInThePreferences());
    ASSERT_NO_FATAL_FAILURE(openAVideoFlow());
    ASSERT_NO_FATAL_FAILURE(signOutThenSignInThroughTheBrowser());
    quit();
}

} // namespace
} // namespace ov::test
