// The user's road through the application, end to end: the real executable on the tests' X
// server (with its window manager, compositor and tray), against the local back end and object
// store, driven only by input events (xdotool). Each stage of the road is a step of its own;
// later stages add theirs in the order a user meets them.
#include "e2e/RoadFixture.h"

#include "backend/Keychain.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "platform/system/MediaProbe.h"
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
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace road;

class UserRoadTest : public RoadFixture {
protected:
    // --- The steps of the road

    // The application starts signed out: its icon appears in the tray and the main window opens
    // at once under it, with the sign-in screen.
    void launch() {
        // Through the launcher, as ./run.sh starts it (the back end and object store are the test's).
        app = std::make_unique<ApplicationProcess>(ApplicationProcess::launcher(), environment,
                                                   home / "orbel-video.log", false);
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
    //
    // The user signs out while a recording started with the hot key runs: the question about the
    // upload in progress is answered with "Cancel Upload" and Sign Out chosen again. The recording
    // goes on, the hot key still stops it, and it is kept for its owner: joined into its local copy,
    // its chunks left in its folder.
    void signOutThenSignInThroughTheBrowser() {
        closeThePreviews();
        const std::size_t recordings = keptRecordings();
        xdotool({"key", "alt+s"});
        ASSERT_TRUE(waitKeeping([&] { return keptRecordings() > recordings && chunkBeingWritten(); }, stepTime))
            << "the hot key started nothing; log:\n"
            << log();
        const fs::path recording = recordingsFolder() / keptFolders.back().filename();
        const std::size_t copies = joinedCopies().size();

        QRect popover = openThePopover();
        const QRect item(popover.topLeft() + signOutItem - QPoint(100, 15), QSize(200, 30));
        const QImage closed = grab(item);
        const auto tokenGone = [&] {
            return !Keychain::readPassword(keychainService, Keychain::authTokenAccount).isSuccess();
        };
        for (int attempt = 0; attempt < 3 && !tokenGone(); ++attempt) {
            popover = openThePopover();
            if (grab(item) == closed) {
                clickTheApplication(popover.topLeft() + homeMenuButton);
                ASSERT_TRUE(settlesAfterChange(item, closed)) << "the menu panel never slid in";
            }
            clickTheApplication(popover.topLeft() + signOutItem);
            std::optional<XWindow> question;
            waitUntil([&] { return tokenGone() || (question = alertWindow()).has_value(); }, stepTime);
            if (!question) continue;
            spinEventLoop(300ms); // drawn, its focus on its first button
            if (attempt == 0) screenshot("road-31-sign-out-while-recording");
            pressTheSecondButton(*question); // "Cancel Upload"
            waitUntil([] { return !alertWindow(); }, 5s);
            spinEventLoop(500ms);
        }
        ASSERT_TRUE(tokenGone()) << "signed out; log:\n" << log();

        // The recording goes on, signed out.
        const auto chunkSize = [&] {
            std::error_code error;
            return fs::file_size(keptFolders.back() / "captured-01.mp4", error);
        };
        const auto before = chunkSize();
        EXPECT_TRUE(waitKeeping([&] { return chunkSize() > before; }, stepTime)) << "the recording stopped";
        screenshot("road-32-recording-signed-out");
        xdotool({"key", "alt+s"});
        ASSERT_TRUE(waitKeeping([&] { return joinedCopies().size() > copies; }, 120s))
            << "the hot key did not stop the recording after the sign-out; log:\n"
            << log();
        bool chunksKept = false;
        for (const auto& file : fs::directory_iterator(recording)) {
            chunksKept = chunksKept || isFinishedMovie(file.path());
        }
        EXPECT_TRUE(chunksKept) << "the recording's chunks stay in its folder for its owner";
        closeThePreviews();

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
        EXPECT_NE(browser.find("opened " + backend->baseURL() + "users/auth/google_oauth2?signin_from=ios_mac_app"),
                  std::string::npos)
            << browser;
        EXPECT_NE(browser.find("callback without a state"), std::string::npos) << browser;
        EXPECT_EQ(log().find("token="), std::string::npos) << "no value of the callback is logged";
        // The home screen in place of the sign-in screen (and its spinner, which moves).
        EXPECT_TRUE(settlesAfterChange(popover, signedOut)) << "the main window never settled";
        screenshot("road-15-signed-in-through-the-browser");
        expectTheTokenOnlyInTheKeyring();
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
        ASSERT_TRUE(waitKeeping([&] { return keptRecordings() == 1 && chunkBeingWritten(); }, 60s))
            << "no recording began; log:\n"
            << log();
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
        for (const auto& request : backend->requests()) {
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

    // The end of the recording opens the preview on its joined copy. The player has the keys:
    // Space plays it (the elapsed time moves) and pauses it where it is (the control under the
    // picture shows play again, the time stands still); a click on the picture plays it on;
    // "Copy Link" puts the link copied at the stop on the clipboard again; closing the window
    // deletes that copy.
    void thePreviewOpensOnTheRecording() {
        std::optional<XWindow> preview;
        ASSERT_TRUE(waitUntil([&] { return (preview = previewWindow()).has_value(); }, stepTime))
            << "no preview after the recording; log:\n"
            << log();
        ASSERT_EQ(joinedCopies().size(), 1u) << "the joined copy is there while the preview shows it";
        spinEventLoop(1s);
        screenshot("road-07-preview");

        const QRect elapsed = previewElapsedTime.translated(preview->frame.topLeft());
        const QRect control = previewPlayPauseControl.translated(preview->frame.topLeft());
        const QImage playShown = grab(control);
        const QImage timeAtStart = grab(elapsed);
        xdotool({"windowactivate", "--sync", preview->id});
        xdotool({"key", "space"});
        EXPECT_TRUE(waitUntil([&] { return grab(elapsed) != timeAtStart; }, stepTime))
            << "Space did not play it; log:\n"
            << log();
        xdotool({"key", "space"});
        EXPECT_TRUE(waitUntil([&] { return grab(control) == playShown; }, stepTime)) << "Space did not pause it";
        const QImage pausedAt = grab(elapsed);
        spinEventLoop(1500ms);
        EXPECT_TRUE(grab(elapsed) == pausedAt) << "paused, the time stands still";
        screenshot("road-07-preview-paused");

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

    // Whether the file is a finished movie: one with its index ("moov") among its top-level boxes.
    // The file made ready for the next chunk gets no index when the recording stops first, and
    // the application deletes it then (the keeper's hard link outlives it).
    static bool isFinishedMovie(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        unsigned char header[8];
        while (in.read(reinterpret_cast<char*>(header), sizeof header)) {
            if (std::string(reinterpret_cast<char*>(header) + 4, 4) == "moov") return true;
            std::uint64_t size = 0;
            for (int i = 0; i < 4; ++i) size = (size << 8) | header[i];
            std::uint64_t read = 8;
            if (size == 1) { // the size follows in 64 bits
                unsigned char wide[8];
                if (!in.read(reinterpret_cast<char*>(wide), sizeof wide)) return false;
                size = 0;
                for (unsigned char byte : wide) size = (size << 8) | byte;
                read = 16;
            }
            if (size < read) return false; // 0: the box runs to the end of the file
            in.seekg(static_cast<std::streamoff>(size - read), std::ios::cur);
        }
        return false;
    }

    // Every chunk kept of the recording is in the bucket once (since the bucket's log was last
    // reset), byte for byte, under its number.
    void expectTheChunksInTheObjectStore(std::size_t recording) {
        ASSERT_LT(recording, keptFolders.size());
        std::vector<fs::path> chunks;
        for (const auto& file : fs::directory_iterator(keptFolders[recording])) {
            if (isFinishedMovie(file.path())) chunks.push_back(file.path());
        }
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
        ASSERT_TRUE(waitKeeping([&] { return keptRecordings() == 2 && chunkBeingWritten(); }, 60s))
            << "no second recording; log:\n"
            << log();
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
        backend->addLibraryVideo({{"email", "road@example.com"}, {"title", "An older recording"}, {"rendered", true}});
        const auto recording =
            backend->addLibraryVideo({{"email", "road@example.com"}, {"title", "Road recording"}, {"rendered", true}});
        const std::string link = recording.at("new_share_url").get<std::string>();

        const QRect popover = openThePopover();
        backend->clearRequests();
        clickTheApplication(popover.topLeft() + recentVideosTab);
        ASSERT_TRUE(waitUntil([&] { return backendRequests("/video/all_videos/0") >= 1; }, stepTime))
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
        ASSERT_NO_FATAL_FAILURE(openTheFirstTemplate());
        const auto flows = awaitWindow(videoFlowsWindow);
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
            pressTheSecondButton(*exit); // "OK"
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

    // The merge screen's Back asks whether the changes may go; OK puts the template list in the
    // Video Flows window in place of the merge screen. Closed from the list, the window goes
    // without a question and the home window comes back.
    void leaveAVideoFlowWithBack() {
        ASSERT_NO_FATAL_FAILURE(openTheFirstTemplate());
        const auto flows = awaitWindow(videoFlowsWindow);
        ASSERT_TRUE(flows.has_value());
        const QRect content(flows->frame.topLeft() + QPoint(0, 35), QSize(650, 465));
        spinEventLoop(1s); // the merge screen and its card are drawn
        const QImage merge = grab(content);
        bool confirmed = false;
        for (int attempt = 0; attempt < 3 && !confirmed; ++attempt) {
            clickTheApplication(flows->frame.topLeft() + mergeBack);
            const auto question = theAlert(attempt == 0 ? "road-26b-merge-back-alert" : "");
            if (!question) continue;
            pressTheSecondButton(*question); // "OK"
            confirmed = waitUntil([] { return !alertWindow(); }, 5s);
        }
        ASSERT_TRUE(confirmed) << "Back asks first";
        ASSERT_TRUE(settlesAfterChange(content, merge)) << "the template list never took the merge screen's place";
        ASSERT_TRUE(videoFlowsWindow().has_value()) << "the window stays, with the list";
        screenshot("road-26c-template-list-after-back");
        xdotool({"windowactivate", "--sync", flows->id, "key", "--clearmodifiers", "alt+F4"});
        EXPECT_TRUE(waitUntil([] { return !videoFlowsWindow(); }, stepTime)) << "closed from the list";
        EXPECT_FALSE(alertWindow().has_value()) << "the list asks nothing";
        EXPECT_TRUE(waitUntil([] { return windowOfSize(popoverSize).has_value(); }, stepTime))
            << "the home window comes back";
    }

    // The options panel's screen mode "Window" opens the window chooser inside the home window in
    // place of the panel; its Back brings the panel again, and "Full screen" is chosen again.
    void chooseAWindowInHomeThenGoBack() {
        const QRect popover = openThePopover();
        clickTheApplication(popover.topLeft() + homeTab);
        spinEventLoop(300ms);
        clickTheApplication(popover.topLeft() + recordSegment);
        spinEventLoop(500ms);
        // The chooser's header where the panel's tiles begin.
        const QRect header(popover.topLeft() + QPoint(0, panelTop), QSize(420, 44));
        const QImage panel = grab(header);
        clickTheApplication(popover.topLeft() + screenModeDropDown);
        spinEventLoop(500ms);
        click(popover.topLeft() + screenModeRow(1)); // "Window"
        ASSERT_TRUE(settlesAfterChange(header, panel)) << "no chooser in the home window; log:\n" << log();
        spinEventLoop(1s); // the windows' list and pictures
        screenshot("road-11c-chooser-in-home");
        ASSERT_TRUE(windowOfSize(popoverSize).has_value()) << "the chooser shows inside the home window";
        const QImage chooser = grab(header);
        clickTheApplication(popover.topLeft() + chooserBack);
        ASSERT_TRUE(settlesAfterChange(header, chooser)) << "Back does not bring the panel again";
        clickTheApplication(popover.topLeft() + screenModeDropDown);
        spinEventLoop(500ms);
        click(popover.topLeft() + screenModeRow(0)); // "Full screen"
        spinEventLoop(500ms);
        screenshot("road-11d-panel-after-the-chooser");
        click(QPoint(300, 700));
        ASSERT_TRUE(waitUntil([] { return !windowOfSize(popoverSize); }, stepTime));
    }

    // The first template of the home window's "Video Flows" segment, opened in its window.
    void openTheFirstTemplate() {
        const QRect popover = openThePopover();
        clickTheApplication(popover.topLeft() + homeTab);
        spinEventLoop(300ms);
        clickTheApplication(popover.topLeft() + recordSegment); // (the list shows again from there)
        spinEventLoop(300ms);
        backend->clearRequests();
        clickTheApplication(popover.topLeft() + videoFlowsSegment);
        ASSERT_TRUE(waitUntil([&] { return backendRequests("/video-templates") >= 1; }, stepTime))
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
    }

    // The selected card of the Video Flows window records with its chooser's `option` (from the
    // left): the window hides, the screen is recorded for a few seconds and stopped with the hot
    // key; the card's upload and processing run, the window comes back with the card holding its
    // clip (the back end is asked for its preview). Answers the recording's asset id.
    std::string recordACard(std::size_t option, const std::string& name) {
        const auto flows = awaitWindow(videoFlowsWindow);
        EXPECT_TRUE(flows) << "the Video Flows window shows the card";
        if (!flows) return {};
        std::vector<QPoint> buttons;
        EXPECT_TRUE(waitUntil(
            [&] {
                buttons = cardChoiceButtons(*flows);
                return buttons.size() > option;
            },
            stepTime))
            << "the card shows its chooser";
        if (buttons.size() <= option) return {};
        const std::size_t recordings = keptRecordings();
        backend->clearRequests();
        clickTheApplication(flows->frame.topLeft() + buttons[option]);
        EXPECT_TRUE(waitKeeping([&] { return keptRecordings() > recordings && chunkBeingWritten(); }, 60s))
            << "the card's recording did not begin; log:\n"
            << log();
        spinEventLoop(3s);
        screenshot(name + "-recording");
        xdotool({"key", "alt+s"});
        EXPECT_TRUE(waitKeeping([&] { return !previewedAssets().empty() && videoFlowsWindow(); }, 180s))
            << "the card never got its clip; log:\n"
            << log();
        // The card shows the recording's picture before any play: the screen recorded, in black
        // bars, not a white card under the player's controls.
        const auto whiteShare = [](const QImage& image) {
            long white = 0;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) white += qGray(image.pixel(x, y)) > 245;
            }
            return image.isNull() ? 1.0 : static_cast<double>(white) / (image.width() * image.height());
        };
        const auto back = videoFlowsWindow();
        const QRect player = cardPlayer.translated((back ? back : flows)->frame.topLeft());
        EXPECT_TRUE(waitUntil([&] { return whiteShare(grab(player)) < 0.5; }, stepTime))
            << "the card's player stays white until played";
        spinEventLoop(1s); // the step's tick
        screenshot(name + "-recorded");
        const auto assets = previewedAssets();
        return assets.empty() ? std::string() : assets.back();
    }

    // The two open cards of the first template are recorded (the first with "Screen + Camera": no
    // camera here, so its bubble says so; the third with "Screen Only", the chooser's second, after
    // "Import Video"); Merge & Save has the back end join them; the preview opens on the merged
    // video and plays it.
    void fillTwoCardsMergeAndPlay() {
        // The previews still open are closed first, so that nothing covers the Video Flows window.
        closeThePreviews();
        ASSERT_NO_FATAL_FAILURE(openTheFirstTemplate());
        const std::string first = recordACard(1, "road-27-first-card");
        ASSERT_FALSE(first.empty());
        auto flows = awaitWindow(videoFlowsWindow);
        ASSERT_TRUE(flows);
        clickTheApplication(flows->frame.topLeft() + stepThree);
        const std::string third = recordACard(1, "road-28-third-card");
        ASSERT_FALSE(third.empty());

        flows = awaitWindow(videoFlowsWindow);
        ASSERT_TRUE(flows);
        backend->clearRequests();
        clickTheApplication(flows->frame.topLeft() + mergeAndSave);
        spinEventLoop(1s);
        screenshot("road-29-merging");
        ASSERT_TRUE(waitUntil([] { return previewWindow().has_value(); }, 180s))
            << "no preview of the merged video; log:\n"
            << log();
        std::optional<nlohmann::json> body;
        for (const auto& request : backend->requests()) {
            if (request.path == "/api/recorder/chapters/merge_videos") body = nlohmann::json::parse(request.body);
        }
        ASSERT_TRUE(body) << "no merge request";
        EXPECT_EQ(std::to_string((*body)["asset_map"]["1"]["id"].get<long long>()), first);
        EXPECT_EQ(std::to_string((*body)["asset_map"]["3"]["id"].get<long long>()), third);

        // The preview plays the back end's merged movie: its player asks for it and the time moves.
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& request : backend->requests()) {
                    if (std::regex_match(request.path, std::regex("^/video/[0-9]+$")) &&
                        request.query.rfind("key=", 0) == 0) {
                        return true;
                    }
                }
                return false;
            },
            stepTime))
            << "the preview never asked for the merged movie; log:\n"
            << log();
        const auto preview = awaitWindow(previewWindow);
        ASSERT_TRUE(preview) << "the preview of the merged video closed; log:\n" << log();
        const QRect frame = preview->frame;
        // It plays: its elapsed time moves (it starts by itself; else its play button starts it).
        const QRect timeLine = previewElapsedTime.translated(frame.topLeft());
        const QImage start = grab(timeLine);
        bool moved = waitUntil([&] { return grab(timeLine) != start; }, 5s);
        if (!moved) {
            clickTheApplication(frame.topLeft() + previewPlayButton);
            moved = waitUntil([&] { return grab(timeLine) != start; }, stepTime);
        }
        EXPECT_TRUE(moved) << "the preview's time stands still";
        screenshot("road-30-merged-video-playing");
        closeThePreviews();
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
        backend->clearRequests();
        clickTheApplication(flows + importFromLibraryRow);
        ASSERT_TRUE(waitUntil([&] { return backendRequests("/video/get_all_videos") >= 1; }, stepTime))
            << "the picker asks for the library's clips; log:\n"
            << log();
        for (const auto& request : backend->requests()) {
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

    // The session ends (the application quits, the local back end is killed at once), and the next
    // login runs the autostart entry in a fresh environment: the launcher starts the local back
    // end again (on the same data and port) and its object store, and the application comes up
    // signed in, its recent videos those of the earlier run.
    void restartFromTheAutostartEntry() {
        const fs::path autostart = home / "config" / "autostart" / "orbel-video.desktop";
        ASSERT_TRUE(fs::exists(autostart)) << "launch at login is on unless the user turned it off";
        const auto login = ApplicationProcess::entryCommand(autostart);
        ASSERT_TRUE(login);
        EXPECT_EQ(login->program, ApplicationProcess::launcher().program) << "the entry runs the launcher";
        const int port = backend->port();
        quit();
        backend->kill();
        ASSERT_TRUE(waitUntil([] { return applicationWindows().empty(); }, stepTime)) << "the windows are gone";

        auto fresh = ApplicationProcess::loginEnvironment(home);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                 "XDG_VIDEOS_DIR", "QT_QPA_PLATFORM"}) {
            fresh[name] = environment.at(name);
        }
        // This run plays media: the hardware decoders' drivers the media back end tries leave what
        // the leak check can only see as unknown modules at exit (see support/PlayedMedia.h).
        if (fresh.count("ASAN_OPTIONS")) fresh["ASAN_OPTIONS"] += ":detect_leaks=0";
        app = std::make_unique<ApplicationProcess>(*login, fresh, home / "orbel-video.log");
        backend = LocalBackend::serving(backendFolder(), 60s);
        ASSERT_TRUE(backend) << "the launcher started no back end; log:\n" << log();
        EXPECT_EQ(backend->port(), port) << "the port of the earlier run";
        ASSERT_TRUE(waitUntil([&] { return windowOfSize(iconSize).has_value(); }, 60s)) << "no tray icon; log:\n"
                                                                                        << log();
        icon = windowOfSize(iconSize)->frame;
        ASSERT_TRUE(waitUntil([&] { return isUnderTheIcon(windowOfSize(popoverSize)); }, 30s)) << log();

        // Signed in: the main window shows the home screen, whose recent videos come from the back end.
        const QRect popover = openThePopover();
        screenshot("road-11a-after-the-restart");
        clickTheApplication(popover.topLeft() + recentVideosTab);
        std::string token;
        ASSERT_TRUE(waitUntil(
            [&] {
                for (const auto& request : backend->requests()) {
                    if (request.path == "/video/all_videos/0") {
                        token = request.queryFields()["authentication_token"];
                        return true;
                    }
                }
                return false;
            },
            stepTime))
            << "the recent videos were not asked for; log:\n"
            << log();
        platform::HttpExchangeRequest listing;
        listing.method = "GET";
        listing.url = backend->baseURL() + "video/all_videos/0?email=road%40example.com&authentication_token=" + token;
        const auto answer = platform::performHttpExchange(listing);
        ASSERT_TRUE(answer.isSuccess());
        const auto videos = nlohmann::json::parse(answer.value()->body, nullptr, false)["libraries"];
        ASSERT_TRUE(videos.is_array()) << answer.value()->body << " (the token of the earlier run must sign it)";
        std::vector<std::string> titles;
        for (const auto& video : videos) titles.push_back(video.value("title", ""));
        EXPECT_NE(std::find(titles.begin(), titles.end(), "Road recording"), titles.end());
        EXPECT_NE(std::find(titles.begin(), titles.end(), "An older recording"), titles.end());
        spinEventLoop(1s); // the rows and their thumbnails
        screenshot("road-11b-recent-videos-after-the-restart");
        click(QPoint(300, 700));
        ASSERT_TRUE(waitUntil([] { return !windowOfSize(popoverSize); }, stepTime));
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
        EXPECT_EQ(link.rfind(backend->baseURL() + "share/", 0), 0u) << link;
    }

    // The user's microphone is a headset that hands its sound over late and in blocks (the
    // system's default microphone: PulseAudio's sine source, two seconds at a time). The hot key
    // records with it; the joined copy's sound is the tone, whole from its start to its last
    // second and as long as the picture: no tenth of a second of silence every few seconds, as
    // such a microphone used to leave.
    void recordWithAMicrophoneOfLargeLatency() {
        const auto loaded = runMediaTool("pactl", {"load-module", "module-sine-source", "source_name=ov_road_headset",
                                                   "rate=48000", "frequency=440"});
        ASSERT_TRUE(loaded.succeeded()) << loaded.describeFailure("pactl");
        soundModules.push_back(loaded.standardOutput.substr(0, loaded.standardOutput.find('\n')));
        runMediaTool("pactl", {"set-default-source", "ov_road_headset"});
        const std::size_t copies = joinedCopies().size();
        const std::size_t recordings = keptRecordings();
        const std::size_t told = desktop.notifications.size();
        xdotool({"key", "alt+s"});
        const bool started =
            waitKeeping([&] { return keptRecordings() > recordings && chunkBeingWritten(); }, stepTime);
        if (started) {
            spinEventLoop(8s);
            xdotool({"key", "alt+s"});
        }
        const bool ended = started && waitUntil([&] { return desktop.notifications.size() > told; }, stepTime);
        std::filesystem::path copy;
        // The newest copy (their names carry the time of the recording).
        const auto newest = [&] {
            auto all = joinedCopies();
            if (all.size() <= copies) return std::filesystem::path();
            return *std::max_element(all.begin(), all.end());
        };
        const bool joined = ended && waitUntil(
                                         [&] {
                                             copy = newest();
                                             return !copy.empty() && platform::MediaProbe::probe(copy).ok();
                                         },
                                         stepTime);
        runMediaTool("pactl", {"set-default-source", "ov_mic"});
        ASSERT_TRUE(started) << "the hot key started nothing; log:\n" << log();
        ASSERT_TRUE(ended) << "no desktop notification; log:\n" << log();
        ASSERT_TRUE(joined) << "no joined copy; log:\n" << log();

        const auto probe = platform::MediaProbe::probe(copy);
        ASSERT_TRUE(probe.firstStream("video") && probe.firstStream("audio")) << copy;
        std::string error;
        const auto sound = decodedSound(copy, &error);
        ASSERT_FALSE(sound.empty()) << error;
        const double picture = probe.firstStream("video")->durationSeconds;
        EXPECT_GT(picture, 6.0);
        EXPECT_NEAR(static_cast<double>(sound.size()) / 44100, picture, 0.1)
            << "the sound is not as long as the picture";
        const auto hole = longestSilence(sound, 22050, 44100); // from half a second to the last second
        EXPECT_LT(hole.length, 882u) << "a hole of " << hole.length * 1000 / 44100 << " ms at "
                                     << static_cast<double>(hole.at) / 44100 << " s in " << copy;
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
};

// A step of the road, and how long it took (on the test's output: where the road's time goes).
#define OV_ROAD_STEP(step)                                                                             \
    do {                                                                                               \
        const auto began = std::chrono::steady_clock::now();                                           \
        ASSERT_NO_FATAL_FAILURE(step());                                                               \
        std::fprintf(stderr, "road: %-40s %5.1f s\n", #step,                                           \
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()); \
    } while (false)

TEST_F(UserRoadTest, TheUsersRoad) {
    OV_ROAD_STEP(launch);
    OV_ROAD_STEP(toggleThePopover);
    OV_ROAD_STEP(browserCallbackNobodyAskedFor);
    OV_ROAD_STEP(signInByTyping);
    OV_ROAD_STEP(recordFromThePanel);
    OV_ROAD_STEP(thePreviewOpensOnTheRecording);
    OV_ROAD_STEP(retryAFailedUpload);
    OV_ROAD_STEP(openHomeSeeTheRecordingCopyItsLink);
    OV_ROAD_STEP(chooseAWindowInHomeThenGoBack);
    OV_ROAD_STEP(restartFromTheAutostartEntry);
    OV_ROAD_STEP(recordWithTheHotKey);
    OV_ROAD_STEP(recordWithAMicrophoneOfLargeLatency);
    OV_ROAD_STEP(recordTheSceneOnEitherDesktop);
    OV_ROAD_STEP(switchLaunchAtStartupInThePreferences);
    OV_ROAD_STEP(openAVideoFlow);
    OV_ROAD_STEP(leaveAVideoFlowWithBack);
    OV_ROAD_STEP(fillTwoCardsMergeAndPlay);
    OV_ROAD_STEP(signOutThenSignInThroughTheBrowser);
    quit();
}

} // namespace
} // namespace ov::test
