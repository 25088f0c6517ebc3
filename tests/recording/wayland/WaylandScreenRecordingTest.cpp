// Screen recordings on the tests' Wayland desktop (headless sway with XWayland, the desktop
// portal and PipeWire): the screen comes through the portal's screen sharing, the windows and the
// scene through XWayland, the sound from the test sound server, and the files are the same as on X.

#include "capture/CaptureReportLog.h"
#include "capture/LocalCopyJoin.h"
#include "capture/ScreenRecorder.h"
#include "capture/VideoUploadManaging.h"
#include "foundation/FlagDefaults.h"
#include "platform/UserDefaults.h"
#include "platform/media/ScreenCastPortal.h"
#include "platform/system/DisplayServer.h"
#include "platform/system/MediaProbe.h"
#include "support/MediaChecks.h"
#include "support/MovingPattern.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

namespace ov {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The process talks to the Wayland desktop of the tests: its compositor, and its XWayland as the
// X display of the windows and of the scene.
class WaylandSession {
public:
    // All four variables are required, but PULSE_SERVER is only checked, never changed. If one is
    // missing, the environment is left as it was and available() stays false.
    WaylandSession() {
        const char* display = std::getenv("OV_TEST_WAYLAND_DISPLAY");
        const char* runtime = std::getenv("OV_TEST_WAYLAND_RUNTIME_DIR");
        const char* xDisplay = std::getenv("OV_TEST_WAYLAND_X_DISPLAY");
        available_ = display && runtime && xDisplay && std::getenv("PULSE_SERVER");
        if (!available_) {
            return;
        }
        // The old values are copied into strings before the setenv calls below, because the text
        // getenv points to may change once the variable is set again.
        for (const char* name : {"WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DISPLAY"}) {
            const char* value = std::getenv(name);
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("WAYLAND_DISPLAY", display, 1);
        ::setenv("XDG_RUNTIME_DIR", runtime, 1);
        ::setenv("DISPLAY", xDisplay, 1);
    }
    // An entry without a value was not set before, so it is removed again rather than set to an
    // empty string. When the session was not available the list is empty and nothing happens.
    ~WaylandSession() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    bool available() const { return available_; }

private:
    bool available_ = false;
    // Earlier values of the overwritten variables; nullopt means the variable did not exist.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Two still blocks of known colour at known places of the XWayland screen, above the moving pattern.
class ColourBlocks {
public:
    // Position and size in pixels of the X root window, counted from its top left; the colour is
    // 0xRRGGBB.
    struct Block {
        int x, y, width, height;
        std::uint32_t rgb;
    };
    // Red covers x 200 to 600 and green x 900 to 1200, both from y 150 to 450. The tests rely on
    // this: (400, 300) and (1050, 300) are the centres, and (750, 300) lies in the gap where the
    // desktop shows. Moving a block means changing the sampled points too.
    static constexpr Block red{200, 150, 400, 300, 0xE02020};
    static constexpr Block green{900, 150, 300, 300, 0x20C040};

    // A null display name makes xcb use DISPLAY, so the blocks must be created while a
    // WaylandSession has it pointed at XWayland. After a failed connection no window is made, and
    // the colour checks of the test then find no blocks.
    ColourBlocks() {
        connection_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(connection_)) {
            return;
        }
        auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        for (const Block& b : {red, green}) {
            const xcb_window_t window = xcb_generate_id(connection_);
            // The values must follow the order of the mask bits: background pixel first,
            // override-redirect second. Override-redirect keeps a window manager from moving or
            // framing the window, so the blocks stay at the exact coordinates the tests sample.
            const std::uint32_t values[] = {b.rgb, 1};
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(b.x),
                              static_cast<std::int16_t>(b.y), static_cast<std::uint16_t>(b.width),
                              static_cast<std::uint16_t>(b.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                              XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(connection_, window);
        }
        // Flushing only sends the requests. The round trip after it returns once the server has
        // handled them, so the windows are mapped when the constructor ends; drawing by the
        // compositor can still lag, hence the short sleep in the tests.
        xcb_flush(connection_);
        xcb_aux_sync();
    }
    // Closing the connection also makes the server destroy its windows, so the blocks are on
    // screen just as long as this object lives. xcb_connect returns an object even on error, and
    // that one has to be disconnected as well.
    ~ColourBlocks() {
        if (connection_) {
            xcb_disconnect(connection_);
        }
    }

private:
    // The server answers requests in order, so the reply to this harmless query proves that the
    // earlier ones were processed. The reply belongs to the caller and is freed at once.
    void xcb_aux_sync() { free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr)); }
    xcb_connection_t* connection_ = nullptr;
};

// Compares channel by channel with a tolerance of 24, since scaling and lossy video coding shift
// colours a little. For 0xE02020 the red channel is 224, so 200 to 248 passes, and green and blue
// are 32, so 8 to 56 passes.
bool near(QRgb pixel, std::uint32_t rgb) {
    const auto close = [](int a, int b) { return std::abs(a - b) <= 24; };
    return close(qRed(pixel), int(rgb >> 16 & 0xFF)) && close(qGreen(pixel), int(rgb >> 8 & 0xFF)) &&
           close(qBlue(pixel), int(rgb & 0xFF));
}

std::string describe(QRgb pixel) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", qRed(pixel), qGreen(pixel), qBlue(pixel));
    return text;
}

// What one recording left behind. If it never started, `chunks` and `join` keep their defaults and
// wallSeconds stays 0. The caller removes `root`.
struct Recorded {
    std::vector<std::string> chunks;
    JoinResult join;
    std::vector<platform::MediaError> failures;
    double wallSeconds = 0;
    fs::path root;
};

// Records the Wayland screen (or `area` of it) for `seconds`, then joins the chunks.
// `meanwhile` runs once the recording has run for a second.
Recorded record(std::optional<platform::CaptureRect> area, std::chrono::milliseconds length,
                const std::function<void()>& meanwhile = {}) {
    Recorded out;
    out.root = test::makeTempDir("ov-wayland-recording");
    const auto folder = out.root / "Library" / "recording";
    // The configuration row is inserted before the recorder exists, because each chunk stored by
    // the callback refers to its objectID and the join finds the chunks through it.
    platform::CoreDataDefault store(out.root / "store");
    platform::RecordConfiguration row;
    row.fileDirectory = folder.string();
    const auto configuration = *store.insert(row);

    std::promise<JoinResult> joined;
    bool joinStarted = false;
    auto log = std::make_shared<test::ReportLog>();
    std::mutex mutex;
    // Plays the part of the application: it stores each finished chunk and starts the join on the
    // last. It refers to locals of this function; the recorder is declared after them and is
    // therefore destroyed first.
    log->onChunk = [&](const fs::path& url, bool isLast) {
        std::lock_guard lock(mutex);
        platform::VideoChunk chunk;
        chunk.fileURL = url.string();
        // Offsets count from 1 and are taken before the name is appended: with no chunks yet the
        // first gets 0 + 1 = 1. The lock keeps the number and the append together.
        chunk.fileOffset = static_cast<std::int16_t>(out.chunks.size() + 1);
        chunk.recordConfiguration = configuration.objectID;
        store.insert(chunk);
        out.chunks.push_back(url.filename().string());
        // The last chunk is already in the store here, so the join can include it. The promise can
        // be fulfilled just once, so a recording must report a single last chunk.
        if (isLast) {
            joinStarted = true;
            LocalCopyJoin::mergeChunksAsync(store, configuration.objectID, out.root / "Movies",
                                            [&](const JoinResult& r) { joined.set_value(r); });
        }
    };
    ScreenRecorder recorder;
    recorder.setSessionQuality(SessionQuality::hd720);
    recorder.setCanAllowChunkedRecording(true);
    recorder.videoFileOutput()->setChunkSize(16 * 1024); // several chunks of a mostly still screen
    recorder.setFolderURL(folder);
    recorder.setCaptureRect(area);
    recorder.setDelegate(log);
    recorder.prepareSession();
    recorder.startRecording();
    // The wait ends on a start or on a failure, whichever comes first, so a refused start does not
    // use up the 20 seconds. The second condition then tells the two apart, and a timeout is
    // handled like a failure.
    if (!test::waitUntil([&] { return recorder.isRecording() || !log->failures().empty(); }, 20s) ||
        !recorder.isRecording()) {
        out.failures = log->failures();
        recorder.stopRecording();
        return out;
    }
    const auto started = Clock::now();
    if (meanwhile) {
        std::this_thread::sleep_for(1s);
        meanwhile();
    }
    // The time `meanwhile` took counts towards the length: with 10 s asked for and 1.5 s gone, 8.5
    // s remain. A reported failure ends the wait early, which is how a broken stream shows up as a
    // short wallSeconds.
    test::waitUntil([&] { return !log->failures().empty(); },
                    std::chrono::duration_cast<std::chrono::milliseconds>(length - (Clock::now() - started)));
    recorder.stopRecording();
    // Taken after the stop but before waiting for the join, so the joining time does not distort
    // the comparison with the movie's duration.
    out.wallSeconds = std::chrono::duration<double>(Clock::now() - started).count();
    auto result = joined.get_future();
    // The join runs asynchronously and may complete before or after this point; the future covers
    // both. If nothing arrives within 120 s, out.join keeps its default value.
    if (result.wait_for(120s) == std::future_status::ready) {
        out.join = result.get();
    }
    // Read only now, so that failures reported during the stop or the join are included.
    out.failures = log->failures();
    return out;
}

class WaylandRecording : public ::testing::Test {
protected:
    // The session member is constructed before SetUp runs, so the environment is already switched
    // here. A skip in SetUp also keeps the test body from running.
    void SetUp() override {
        if (!session_.available()) {
            GTEST_SKIP()
                << "needs the tests' Wayland desktop (OV_TEST_WAYLAND_*) and sound server; ./test.sh starts them";
        }
        // Without this check the tests could pass by recording over X and prove nothing about the
        // portal.
        ASSERT_EQ(platform::displayServer(), platform::DisplayServer::wayland);
        platform::ScreenCastPortal::setServiceName("org.freedesktop.portal.Desktop");
        setReferenceNoiseLevel(0.0f);
    }
    // Being a fixture member, it outlives the locals of the test body, so pattern, blocks and
    // recorder are gone before the old environment returns.
    WaylandSession session_;
};

TEST_F(WaylandRecording, TheDisplayRecordingHoldsTheSceneInChunksAndTheJoinedCopy) {
    test::MovingPattern pattern;
    ASSERT_TRUE(pattern.isShown());
    ColourBlocks blocks;
    std::this_thread::sleep_for(300ms); // the compositor has drawn them

    const auto recorded = record(std::nullopt, 4s);
    ASSERT_TRUE(recorded.failures.empty()) << recorded.failures.front().failureReason;
    // The small chunk size set in record() must have split the movie at least once; otherwise the
    // join would have nothing to put together.
    ASSERT_GE(recorded.chunks.size(), 2u);
    for (std::size_t i = 0; i < recorded.chunks.size(); ++i) {
        EXPECT_EQ(recorded.chunks[i], test::chunkFileName(i + 1));
    }
    ASSERT_TRUE(recorded.join.succeeded()) << recorded.join.message;
    ASSERT_TRUE(recorded.join.concatenatedVideoURL);
    const fs::path copy = *recorded.join.concatenatedVideoURL;
    const auto probe = platform::MediaProbe::probe(copy);
    ASSERT_TRUE(probe.ok()) << probe.error;
    ASSERT_TRUE(probe.firstStream("audio")) << "no sound";
    ASSERT_TRUE(probe.firstStream("video"));
    EXPECT_EQ(probe.firstStream("video")->width, 1280);
    EXPECT_EQ(probe.firstStream("video")->height, 720);
    // The copy runs as long as the recording did, its frames at the frame rate all through.
    const double frame = 1.0 / ScreenRecorder::framesPerSecond;
    const double seconds = probe.firstStream("video")->durationSeconds;
    EXPECT_NEAR(seconds, recorded.wallSeconds, 0.5) << "wall " << recorded.wallSeconds << " s";
    std::string log;
    EXPECT_TRUE(test::decodesCleanly(copy, &log)) << log;
    const auto pictures = test::picturesOf(copy, recorded.root / "pictures", ScreenRecorder::framesPerSecond);
    // Pictures are extracted at the recorder's own frame rate, so their number should be duration
    // times rate. Dropped or doubled stretches would show as a difference of more than 3.
    EXPECT_NEAR(double(pictures.size()), seconds / frame, 3);
    ASSERT_GE(pictures.size(), 30u);
    // The blocks at their places (1920x1080 screen scaled to 1280x720), the desktop between them,
    // in the first picture, the middle one and the last.
    const double scale = 1280.0 / 1920.0;
    // Screen points shrink by 2/3: the red centre (400, 300) is looked up near (266, 200), the
    // green one near (700, 200) and the gap near (500, 200). Checking start, middle and end
    // catches a picture that turns black or shifts on the way.
    for (const QImage& picture : {pictures.front(), pictures[pictures.size() / 2], pictures.back()}) {
        const QRgb red = picture.pixel(int(400 * scale), int(300 * scale));
        const QRgb green = picture.pixel(int(1050 * scale), int(300 * scale));
        const QRgb between = picture.pixel(int(750 * scale), int(300 * scale));
        EXPECT_TRUE(near(red, ColourBlocks::red.rgb)) << describe(red);
        EXPECT_TRUE(near(green, ColourBlocks::green.rgb)) << describe(green);
        EXPECT_TRUE(near(between, 0x202830)) << describe(between);
    }
    // The pattern moves: the first and the last picture differ where it slides.
    EXPECT_NE(pictures.front().copy(0, 720 - 240, 640, 240), pictures.back().copy(0, 720 - 240, 640, 240));
    // Reached only if no ASSERT failed; after a fatal failure the movie and the pictures stay on
    // disk.
    fs::remove_all(recorded.root);
}

TEST_F(WaylandRecording, TheAreaRecordingIsCutFromTheSharedScreen) {
    ColourBlocks blocks;
    std::this_thread::sleep_for(300ms);
    // Half red, half desktop: the area's left edge runs through the red block.
    const platform::CaptureRect area{400, 200, 640, 360};
    const auto recorded = record(area, 2s);
    ASSERT_TRUE(recorded.failures.empty()) << recorded.failures.front().failureReason;
    ASSERT_TRUE(recorded.join.succeeded()) << recorded.join.message;
    const fs::path copy = *recorded.join.concatenatedVideoURL;
    const auto probe = platform::MediaProbe::probe(copy);
    ASSERT_TRUE(probe.ok()) << probe.error;
    const int width = probe.firstStream("video")->width;
    const int height = probe.firstStream("video")->height;
    // Compares the aspect ratio without division: 1280x720 would give 1280 * 360 = 720 * 640 =
    // 460800. The exact size is left open, so the scale below is computed from the movie's width.
    EXPECT_EQ(width * 360, height * 640) << width << "x" << height;
    const auto pictures = test::picturesOf(copy, recorded.root / "pictures", 5);
    ASSERT_FALSE(pictures.empty());
    const double scale = double(width) / area.width;
    const QImage& picture = pictures.back();
    // Screen (500, 300) is red, (800, 300) the desktop, (1000, 300) green.
    const QRgb red = picture.pixel(int(100 * scale), int(100 * scale));
    // Points are relative to the area, so its origin (400, 200) is subtracted first: screen (800,
    // 300) becomes (400, 100). In a movie 1280 wide the scale is 2 and the pixel read is (800,
    // 200).
    const QRgb between = picture.pixel(int(400 * scale), int(100 * scale));
    const QRgb green = picture.pixel(int(600 * scale), int(100 * scale));
    EXPECT_TRUE(near(red, ColourBlocks::red.rgb)) << describe(red);
    EXPECT_TRUE(near(between, 0x202830)) << describe(between);
    EXPECT_TRUE(near(green, ColourBlocks::green.rgb)) << describe(green);
    fs::remove_all(recorded.root);
}

TEST_F(WaylandRecording, TheUsersChoiceIsKeptAndAStaleOneIsAskedAgain) {
    auto& defaults = platform::UserDefaults::standard();
    const char* key = platform::ScreenCastPortal::restoreTokenKey;
    // A choice left by an earlier run would make the first opening use it, so the test starts
    // without one.
    defaults.remove(key);
    {
        // The scope releases this portal session before the token is read and the next one opens,
        // so the choice is shown to outlast the session that made it.
        auto first = platform::ScreenCastPortal::open(true);
        ASSERT_TRUE(first) << first.error()->text();
        EXPECT_FALSE((*first)->usedStoredChoice());
    }
    const auto token = defaults.stringValue(key);
    ASSERT_TRUE(token && !token->empty()) << "no restore token kept";
    {
        // The second recording hands the kept choice over and is not asked again.
        auto second = platform::ScreenCastPortal::open(true);
        ASSERT_TRUE(second) << second.error()->text();
        EXPECT_TRUE((*second)->usedStoredChoice()) << "the kept choice was not used";
        ASSERT_TRUE(defaults.stringValue(key));
    }
    // A choice the portal refuses: dropped, the user asked again, and the new choice kept.
    defaults.set(key, std::string("a-choice-of-another-portal"));
    {
        auto third = platform::ScreenCastPortal::open(true);
        ASSERT_TRUE(third) << third.error()->text();
        // A token was stored but not accepted, so usedStoredChoice() has to report what the portal
        // did with it, not merely that one was there.
        EXPECT_FALSE((*third)->usedStoredChoice());
    }
    const auto renewed = defaults.stringValue(key);
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, "a-choice-of-another-portal");
    EXPECT_FALSE(renewed->empty());
}

TEST_F(WaylandRecording, AMissingPortalEndsTheStartWithAClearAlert) {
    platform::ScreenCastPortal::setServiceName("org.freedesktop.portal.NobodyOwnsThis");
    const auto recorded = record(std::nullopt, 1s);
    // The name applies to the whole process, so it is put back before the first ASSERT; a fatal
    // failure would otherwise leave the following tests without a portal.
    platform::ScreenCastPortal::setServiceName("org.freedesktop.portal.Desktop");
    ASSERT_FALSE(recorded.failures.empty()) << "a recording started without screen sharing";
    const std::string reason = recorded.failures.front().failureReason;
    EXPECT_NE(reason.find("offers no screen sharing"), std::string::npos) << reason;
    // record() returned from its start-failure branch, so no chunk may have been reported.
    EXPECT_TRUE(recorded.chunks.empty()) << "a file was written without the screen";
    fs::remove_all(recorded.root);
}

// The PipeWire node of the portal's stream (its compositor side, a video source), as pw-cli lists
// it; `listing` gets the whole list.
std::optional<std::string> screenCastNode(std::string* listing) {
    const auto r = test::runMediaTool("pw-cli", {"ls", "Node"});
    *listing = r.standardOutput + r.standardError;
    std::optional<std::string> id;
    std::istringstream lines(r.standardOutput);
    // The list gives an id line for each node, followed by its properties. The loop remembers the
    // latest id and returns it at the first property line that marks a video source. From "id 42,
    // type PipeWire:Interface:Node" it cuts the text between "id " and the comma, "42".
    for (std::string line; std::getline(lines, line);) {
        if (const auto at = line.find("id ");
            at != std::string::npos && line.find("type PipeWire:Interface:Node") != std::string::npos) {
            id = line.substr(at + 3, line.find(',', at) - at - 3);
        } else if (id && (line.find("Video/Source") != std::string::npos || line.find("xdpw") != std::string::npos)) {
            return id;
        }
    }
    return std::nullopt;
}

TEST_F(WaylandRecording, AStreamClosedMidRecordingStopsItWithAClearAlertAndKeepsWhatWasRecorded) {
    test::MovingPattern pattern;
    ColourBlocks blocks;
    std::optional<std::string> node;
    std::string nodes;
    // Runs one second into the recording. Destroying the node ends the stream from outside, and
    // the failure this causes ends the wait in record() long before the 10 s are over.
    const auto recorded = record(std::nullopt, 10s, [&] {
        node = screenCastNode(&nodes);
        if (node) {
            test::runMediaTool("pw-cli", {"destroy", *node});
        }
    });
    // Checked first: without a node nothing was destroyed, and the checks below would blame the
    // recorder for a full-length recording.
    ASSERT_TRUE(node) << "no screen sharing stream in PipeWire:\n" << nodes;
    ASSERT_EQ(recorded.failures.size(), 1u) << "the recording went on without the screen";
    const std::string reason = recorded.failures.front().failureReason;
    EXPECT_NE(reason.find("screen sharing"), std::string::npos) << reason;
    EXPECT_LT(recorded.wallSeconds, 8) << "the recording did not stop when the stream closed";
    // The second before is kept, in chunks and in the joined copy, with the scene.
    ASSERT_FALSE(recorded.chunks.empty());
    ASSERT_TRUE(recorded.join.succeeded()) << recorded.join.message;
    const fs::path copy = *recorded.join.concatenatedVideoURL;
    const auto probe = platform::MediaProbe::probe(copy);
    ASSERT_TRUE(probe.ok()) << probe.error;
    // About one second was recorded before the stream was destroyed; 0.8 leaves room for a slow
    // first frame.
    EXPECT_GT(probe.firstStream("video")->durationSeconds, 0.8);
    const auto pictures = test::picturesOf(copy, recorded.root / "pictures", 5);
    ASSERT_FALSE(pictures.empty());
    const QRgb red = pictures.back().pixel(int(400 * 1280.0 / 1920), int(300 * 1280.0 / 1920));
    EXPECT_TRUE(near(red, ColourBlocks::red.rgb)) << "not the scene: " << describe(red);
    fs::remove_all(recorded.root);
}

} // namespace
} // namespace ov
