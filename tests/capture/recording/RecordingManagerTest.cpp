#include "RecordingFakes.h"

#include "capture/MovieWriter.h"
#include "foundation/OVFileManager.h"
#include "platform/store/RecordingOwnerFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <future>
#include <regex>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class RecordingManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = makeTempDir("ov-recman");
        harness = std::make_unique<RecordingHarness>(root);
        posted = std::make_unique<PostedNotifications>(harness->log);
        PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
        PreferenceManager::shared().recordingPreferences.isCamEnabled = false;
        PreferenceManager::shared().advancedPreferences = AdvancedPreferences{};
    }
    void TearDown() override {
        manager.reset();
        spinEventLoop(50ms);
        posted.reset();
        harness.reset();
        fs::remove_all(root);
    }

    void makeManager() { manager = RecordingManager::create(harness->environment()); }
    RecordingPreferences& recording() { return PreferenceManager::shared().recordingPreferences; }
    EventLog& log() { return harness->log; }
    FakeRecorder& recorder() { return *harness->lastRecorder(); }

    // Starts a full-screen recording and waits until capture runs.
    void startAndWaitForCapture() {
        makeManager();
        manager->startRecording();
        ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    }
    void stop() {
        post(NotificationName::startStopRecording, true);
        ASSERT_TRUE(waitUntil([&] { return log().contains("post:Recording did end"); }, 5s));
    }
    fs::path recordingFolder() { return recorder().folderURL(); }
    std::optional<platform::RecordConfiguration> storedConfiguration() {
        auto configuration = harness->uploads->recordConfiguration();
        return configuration ? harness->store->recordConfiguration(configuration->objectID) : std::nullopt;
    }
    void waitForJoinStart() {
        ASSERT_TRUE(waitUntil([&] { return harness->pendingJoins() == 1; }, 5s));
    }

    fs::path root;
    std::unique_ptr<RecordingHarness> harness;
    std::unique_ptr<PostedNotifications> posted;
    std::shared_ptr<RecordingManager> manager;
};

TEST_F(RecordingManagerTest, FullScreenRoadFromStartToRemovedFolder) {
    makeManager();
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));

    // Arming: its own folder under the product's folder, a stored configuration pointing at
    // it, the upload prepared, the delegate set before the session is prepared.
    const fs::path folder = recordingFolder();
    EXPECT_EQ(folder.parent_path(), root / "Library" / "Orbel Video");
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_TRUE(fs::is_directory(folder));
    auto configuration = storedConfiguration();
    ASSERT_TRUE(configuration);
    EXPECT_EQ(configuration->fileDirectory, folder.string());
    EXPECT_EQ(configuration->audioSource, "Test Microphone");
    EXPECT_LT(log().indexOf("recorder:delegate"), log().indexOf("recorder:prepareSession"));
    EXPECT_EQ(recorder().kind, RecorderFactory::Kind::screen);
    EXPECT_TRUE(recorder().canAllowChunkedRecording());
    EXPECT_EQ(recorder().sessionQuality(), SessionQuality::hd1080);

    // Countdown 3, 2, 1, then "Recording did begin" before the start sound, capture after it once
    // the countdown has left the screen.
    const std::vector<std::string> road = {"ui:hideMain",         "ui:markup",
                                           "upload:prepare",      "ui:countdown 3",
                                           "ui:countdown 2",      "ui:countdown 1",
                                           "ui:countdown closed", "post:Recording did begin",
                                           "sound 1113",          "ui:wait for the countdown to leave",
                                           "recorder:start",      "hotkey:Close Markup Tool",
                                           "hotkey:Highlight",    "hotkey:Cancel Recording"};
    int last = -1;
    for (const auto& step : road) {
        int at = log().indexOf(step);
        EXPECT_GT(at, last) << step;
        last = at;
    }
    EXPECT_FALSE(log().contains("hotkey:Mouse Focus")) << "Alt+F stays with the recorded applications";

    // The back end has answered by the stop: its link goes to the clipboard.
    platform::S3Video video;
    video.url = "https://videos.example/v/42";
    video.shareURL = "https://videos.example/s/42";
    video.recordConfiguration = configuration->objectID;
    ASSERT_TRUE(harness->store->insert(video));

    stop();
    EXPECT_EQ(harness->clipboard, "https://videos.example/v/42");
    EXPECT_TRUE(log().contains("sound 1114"));
    EXPECT_TRUE(log().contains("hotkeys:disabled"));
    EXPECT_FALSE(manager->isRecordingInProgress());
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
    EXPECT_TRUE(storedConfiguration()->isStopped);
    EXPECT_TRUE(waitUntil([&] { return log().contains("post:show main window"); }, 2s));

    // The chunks go to the uploader in order, the last one marked; then the join starts.
    waitForJoinStart();
    EXPECT_LT(log().indexOf("upload:chunk captured-01.mp4"), log().indexOf("upload:chunk captured-02.mp4 last"));
    EXPECT_EQ(harness->joins[0].request.fileDirectory, folder);
    ASSERT_TRUE(harness->joins[0].request.videoChunks);
    EXPECT_EQ(harness->joins[0].request.videoChunks->size(), 2u);

    // The folder stays until both the upload and the verified join are done.
    harness->uploads->finishUpload();
    EXPECT_TRUE(fs::exists(folder));
    harness->finishJoins();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(storedConfiguration()->concatenatedVideoURL);
}

// Quitting during a recording: it is stopped and kept, its last chunk written and handed to its
// upload, which the next start resumes; nothing is joined or shown now.
TEST_F(RecordingManagerTest, QuittingStopsTheRecordingAndKeepsItForTheNextStart) {
    for (bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "recording");
        startAndWaitForCapture();
        if (paused) {
            post(NotificationName::pauseOrResumeRecording);
            ASSERT_TRUE(waitUntil([&] { return manager->phase() == RecordingPhase::paused; }, 5s));
        }
        const fs::path folder = recordingFolder();
        manager->stopForTermination();
        ASSERT_TRUE(waitUntil([&] { return !manager->isWritingChunks(); }, 5s));
        EXPECT_FALSE(manager->isRecordingInProgress());
        EXPECT_TRUE(storedConfiguration()->isStopped);
        EXPECT_TRUE(log().contains("upload:chunk captured-02.mp4 last"));
        spinEventLoop(100ms);
        EXPECT_EQ(harness->pendingJoins(), 0);
        EXPECT_FALSE(log().contains("post:show main window"));
        EXPECT_TRUE(fs::exists(folder));
        manager.reset();
        log().clear();
    }
}

// Whichever of the upload and the join ends last removes the folder; a failed join keeps the
// chunks, which are then the only complete copy on this machine.
TEST_F(RecordingManagerTest, FolderRemovedOnlyAfterUploadAndVerifiedJoin) {
    struct Case {
        const char* name;
        std::vector<std::string> steps; // "upload", "join", "joinFails", "signOut"
        bool folderRemains;
    };
    const std::vector<Case> cases = {
        {"upload then join", {"upload", "join"}, false},
        {"join then upload", {"join", "upload"}, false},
        {"join only", {"join"}, true},
        {"upload only", {"upload"}, true},
        {"join fails", {"upload", "joinFails"}, true},
        // A sign-out gives nothing up: the chunks wait for the account's next upload.
        {"signed out, then join", {"signOut", "join"}, true},
        {"signed out, join fails", {"signOut", "joinFails"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness->log.clear();
        harness->joins.clear();
        manager.reset();
        startAndWaitForCapture();
        const fs::path folder = recordingFolder();
        stop();
        waitForJoinStart();
        for (const auto& step : c.steps) {
            if (step == "upload") {
                harness->uploads->finishUpload();
            } else if (step == "join" || step == "joinFails") {
                harness->finishJoins(step == "join");
            } else if (step == "signOut") {
                post(NotificationName::logOut);
                EXPECT_FALSE(log().contains("upload:cancel"));
            }
        }
        EXPECT_EQ(fs::exists(folder), c.folderRemains);
    }
}

// Processing can finish before the local join: whoever waits for the copy hears of it once the
// join ends (the copy, or none when the join failed); once it has ended, the copy comes at once.
TEST_F(RecordingManagerTest, AWaitForTheLocalCopyHearsOfItsJoin) {
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "joined" : "the join fails");
        harness->joins.clear();
        manager.reset();
        startAndWaitForCapture();
        const auto row = harness->uploads->recordConfiguration();
        ASSERT_TRUE(row);
        std::optional<std::optional<fs::path>> heard;
        const auto listen = [&heard](std::optional<fs::path> copy) { heard = std::move(copy); };
        EXPECT_FALSE(manager->whenJoined(row->objectID, listen)) << "recording: no join has begun";
        stop();
        waitForJoinStart();
        harness->uploads->finishUpload();
        EXPECT_TRUE(manager->whenJoined(row->objectID, listen));
        EXPECT_FALSE(manager->whenJoined(row->objectID + 1000, listen)) << "another recording";
        EXPECT_FALSE(heard);
        harness->finishJoins(succeeds);
        ASSERT_TRUE(heard);
        EXPECT_EQ(heard->has_value(), succeeds);
        if (succeeds) {
            EXPECT_EQ((*heard)->filename(), "Orbel Video - joined.mp4");
        }
        // Once it has ended: its copy at once, or nothing to wait for.
        heard.reset();
        EXPECT_EQ(manager->whenJoined(row->objectID, listen), succeeds);
        EXPECT_EQ(heard.has_value(), succeeds);
        if (succeeds) {
            EXPECT_EQ((*heard)->filename(), "Orbel Video - joined.mp4");
        }
    }
}

// The last chunk of a stopped recording can arrive after the next recording has been armed:
// it must not go to the new recording's uploader, and the first recording's folder goes when
// its own upload and join are done, whatever the upload manager holds by then.
TEST_F(RecordingManagerTest, LateReportsActOnTheRecordingTheyBelongTo) {
    startAndWaitForCapture();
    auto first = harness->lastRecorder();
    const fs::path firstFolder = first->folderURL();
    const auto firstConfiguration = harness->uploads->recordConfiguration();
    ASSERT_TRUE(firstConfiguration);
    auto release = std::make_shared<std::promise<void>>();
    auto released = release->get_future().share();
    auto produce = first->produceChunks;
    first->produceChunks = [produce, released](const fs::path& folder) {
        released.wait();
        return produce(folder);
    };
    stop();

    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    const fs::path secondFolder = recordingFolder();
    ASSERT_NE(secondFolder, firstFolder);
    ASSERT_NE(harness->uploads->recordConfiguration()->objectID, firstConfiguration->objectID);

    log().clear();
    release->set_value();
    waitForJoinStart();
    // The chunks written after the stop still reach the first recording's own upload.
    using Handed = std::vector<std::pair<platform::ObjectID, std::string>>;
    EXPECT_EQ(harness->uploads->handed(), (Handed{{firstConfiguration->objectID, "captured-01.mp4"},
                                                  {firstConfiguration->objectID, "captured-02.mp4"}}));
    EXPECT_EQ(harness->joins[0].request.fileDirectory, firstFolder);

    harness->finishJoins();
    EXPECT_TRUE(fs::exists(firstFolder));
    manager->uploadDidFinish(firstConfiguration);
    EXPECT_FALSE(fs::exists(firstFolder));
    EXPECT_TRUE(fs::exists(secondFolder));
    EXPECT_TRUE(harness->store->recordConfiguration(firstConfiguration->objectID)->concatenatedVideoURL);
    EXPECT_FALSE(
        harness->store->recordConfiguration(harness->uploads->recordConfiguration()->objectID)->concatenatedVideoURL);
}

TEST_F(RecordingManagerTest, SecondStartDuringCountdownChangesNothing) {
    makeManager();
    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::countdown);
    ASSERT_TRUE(waitUntil([&] { return log().contains("ui:countdown 2"); }, 2s));

    manager->startRecording();
    manager->startRecordingFromShortcut();
    manager->checkStorageAndStart();
    post(NotificationName::startStopRecording, false);
    spinEventLoop(20ms);

    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    spinEventLoop(150ms);
    EXPECT_EQ(harness->recorders.size(), 1u);
    EXPECT_EQ(log().count("upload:prepare"), 1);
    EXPECT_EQ(log().count("ui:countdown 3"), 1);
    EXPECT_EQ(log().count("ui:countdown 1"), 1);
    EXPECT_EQ(log().count("post:Recording did begin"), 1);
    EXPECT_EQ(log().count("recorder:start"), 1);
    EXPECT_EQ(fs::directory_iterator(root / "Library" / "Orbel Video") != fs::directory_iterator(), true);
    int folders = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "Library" / "Orbel Video")) {
        ++folders;
    }
    EXPECT_EQ(folders, 1);
}

// A stop or an error before capture has begun ends the arming and leaves nothing behind: no
// folder, no upload, no capture once the countdown would have ended.
TEST_F(RecordingManagerTest, StopOrErrorDuringCountdownEndsTheArming) {
    for (const bool viaError : {false, true}) {
        SCOPED_TRACE(viaError ? "error" : "stop");
        manager.reset();
        harness->log.clear();
        makeManager();
        manager->startRecording();
        ASSERT_TRUE(waitUntil([&] { return log().contains("ui:countdown 2"); }, 2s));
        const fs::path folder = recordingFolder();
        if (viaError) {
            post(NotificationName::recordingError, platform::MediaError{"test", 1, "Camera gone", "Unplugged"});
        } else {
            post(NotificationName::startStopRecording, true);
        }
        ASSERT_TRUE(waitUntil([&] { return log().contains("post:Recording did end"); }, 2s));
        spinEventLoop(200ms);
        EXPECT_EQ(manager->phase(), RecordingPhase::idle);
        EXPECT_FALSE(manager->recorder());
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(log().contains("upload:cancel+remove"));
        EXPECT_FALSE(log().contains("post:Recording did begin"));
        EXPECT_FALSE(log().contains("recorder:start"));
        EXPECT_FALSE(log().contains("sound 1114"));
        EXPECT_EQ(log().contains("alert:Unable to proceed with your recording"), viaError);
    }
}

// The capture waits for the countdown to leave the screen (a compositor may draw the desktop
// again well after the window was closed): nothing is recorded meanwhile, and a stop in that
// time ends the arming without a capture.
TEST_F(RecordingManagerTest, CaptureBeginsOnceTheCountdownHasLeftTheScreen) {
    for (const bool stopMeanwhile : {false, true}) {
        SCOPED_TRACE(stopMeanwhile ? "stopped meanwhile" : "left the screen");
        manager.reset();
        harness->log.clear();
        harness->holdCountdownOnScreen = true;
        makeManager();
        manager->startRecording();
        ASSERT_TRUE(waitUntil([&] { return log().contains("ui:wait for the countdown to leave"); }, 2s));
        spinEventLoop(100ms);
        EXPECT_EQ(manager->phase(), RecordingPhase::starting);
        EXPECT_FALSE(log().contains("recorder:start")) << "captured while the countdown showed";
        if (stopMeanwhile) {
            post(NotificationName::startStopRecording, true);
            ASSERT_TRUE(waitUntil([&] { return log().contains("post:Recording did end"); }, 2s));
        }
        ASSERT_TRUE(harness->countdownLeaves());
        if (stopMeanwhile) {
            spinEventLoop(100ms);
            EXPECT_FALSE(log().contains("recorder:start"));
            EXPECT_EQ(manager->phase(), RecordingPhase::idle);
        } else {
            EXPECT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 2s));
            EXPECT_TRUE(log().contains("recorder:start"));
            stop();
        }
    }
}

TEST_F(RecordingManagerTest, FreeSpaceOfOneGiBOrLessAsksFirst) {
    struct Case {
        const char* name;
        std::uintmax_t freeBytes;
        std::optional<int> answer; // none: no alert expected
        bool recorderBuilt;
    };
    const std::uintmax_t gib = std::uintmax_t(1) << 30;
    const std::vector<Case> cases = {
        {"a little more than 1 GiB", gib + (gib >> 4), std::nullopt, true},
        {"exactly 1 GiB, Yes", gib, RecordingAlert::firstButton, true},
        {"exactly 1 GiB, Cancel", gib, RecordingAlert::secondButton, false},
        {"nothing free, Cancel", 0, RecordingAlert::secondButton, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        harness->recorders.clear();
        harness->alerts.clear();
        harness->log.clear();
        harness->freeBytes = c.freeBytes;
        if (c.answer) {
            harness->alertAnswers = {*c.answer};
        }
        makeManager();
        platform::DisplayInfo display;
        display.displayID = 7;
        manager->checkStorageAndStart({.captureRect = platform::CaptureRect{10, 10, 300, 200}, .display = display});

        ASSERT_EQ(harness->alerts.size(), c.answer ? 1u : 0u);
        if (c.answer) {
            const auto& alert = harness->alerts[0];
            EXPECT_EQ(alert.messageText, "Insufficient Storage Space");
            EXPECT_EQ(alert.informativeText,
                      "Your storage is almost full. Recording could be interrupted due to "
                      "less space. Do you wish to continue?");
            EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Yes", "Cancel"}));
            EXPECT_EQ(alert.style, RecordingAlert::Style::warning);
            EXPECT_TRUE(alert.raised);
        }
        EXPECT_EQ(!harness->recorders.empty(), c.recorderBuilt);
        if (!c.recorderBuilt) {
            EXPECT_EQ(manager->phase(), RecordingPhase::idle);
            EXPECT_TRUE(log().contains("ui:closeOverlays"));
            EXPECT_FALSE(manager->captureRect());
            EXPECT_FALSE(manager->displayDevice());
            EXPECT_FALSE(log().contains("upload:prepare"));
        }
    }
}

// A recording that cannot go on (its writer fails on a full disk, or a device it records is
// lost) ends as a stop does: the chunks written so far are kept, handed to its own upload (told
// when no last chunk will come) and joined, and the user hears what happened and where the
// recording is. Nothing is cancelled or removed.
TEST_F(RecordingManagerTest, FailureDuringRecordingEndsItAsAStopAndKeepsWhatWasRecorded) {
    struct Case {
        const char* name;
        bool writerFails; // else a lost source
        int chunks;       // handed to the upload
        const char* tail; // what ends the upload's chunks
    };
    const platform::MediaError diskFull{"ffmpeg", -28, "Recording failed", "No space left on device."};
    const platform::MediaError deviceGone{"NSCocoaErrorDomain", 93842,
                                          "The recording stopped: a device stopped working",
                                          "\"Test Microphone\" stopped delivering data."};
    for (const auto& c : {Case{"disk full", true, 1, "upload:finishChunks"},
                          Case{"microphone unplugged", false, 2, "upload:chunk captured-02.mp4 last"}}) {
        SCOPED_TRACE(c.name);
        manager.reset();
        log().clear();
        harness->alerts.clear();
        harness->joins.clear();
        startAndWaitForCapture();
        const fs::path folder = recordingFolder();
        const auto configuration = harness->uploads->recordConfiguration();
        ASSERT_TRUE(configuration);
        const auto& error = c.writerFails ? diskFull : deviceGone;
        if (c.writerFails) {
            recorder().failWriter(error, c.chunks);
        } else {
            recorder().loseSource(error);
        }
        ASSERT_TRUE(waitUntil([&] { return !harness->alerts.empty(); }, 5s));

        // It ended as a stop.
        EXPECT_EQ(manager->phase(), RecordingPhase::idle);
        EXPECT_TRUE(log().contains("sound 1114"));
        EXPECT_TRUE(log().contains("post:Recording did end"));
        EXPECT_TRUE(storedConfiguration()->isStopped);
        EXPECT_FALSE(log().contains("recorder:cancel"));
        EXPECT_FALSE(log().contains("upload:cancel")) << "the upload was given up";
        EXPECT_FALSE(log().contains("upload:cancel+remove"));

        // What was written goes to its upload, which hears when no last chunk comes, and is joined.
        std::string ended = c.tail;
        if (ended == "upload:finishChunks") {
            ended += " " + std::to_string(configuration->objectID);
        }
        EXPECT_TRUE(log().contains(ended));
        const auto handed = harness->uploads->handed();
        EXPECT_EQ(std::count_if(handed.begin(), handed.end(),
                                [&](const auto& h) { return h.first == configuration->objectID; }),
                  c.chunks);
        waitForJoinStart();
        ASSERT_EQ(harness->joins.at(0).request.videoChunks->size(), static_cast<std::size_t>(c.chunks));

        // The user is told what happened and where the recording is.
        const auto& alert = harness->alerts.at(0);
        EXPECT_EQ(alert.messageText, "Unable to proceed with your recording");
        EXPECT_EQ(alert.informativeText.rfind(error.localizedDescription + ". " + error.failureReason, 0), 0u)
            << alert.informativeText;
        EXPECT_NE(alert.informativeText.find("What was recorded until then is kept"), std::string::npos);
        EXPECT_NE(alert.informativeText.find((root / "Movies" / "Orbel Video").string()), std::string::npos);
        EXPECT_NE(alert.informativeText.find(folder.string()), std::string::npos);
        EXPECT_EQ(log().count("post:Recording Error"), 1);

        // And its road ends as any recording's does.
        EXPECT_TRUE(fs::exists(folder));
        harness->uploads->finishUpload();
        harness->finishJoins();
        EXPECT_FALSE(fs::exists(folder));
    }
}

// An error that reaches the manager late, from a recording that has stopped, carries which
// recording it belongs to: the next recording's countdown goes on, and only the user is told.
TEST_F(RecordingManagerTest, LateErrorOfAStoppedRecordingLeavesTheNextCountdownAlone) {
    auto env = harness->environment();
    env.countdownInterval = 250ms;
    manager = RecordingManager::create(std::move(env));
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    auto first = harness->lastRecorder();
    const fs::path firstFolder = first->folderURL();
    auto firstDelegate = first->delegate();
    stop();
    waitForJoinStart();

    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::countdown);
    log().clear();
    const platform::MediaError error{"ffmpeg", -28, "Recording failed", "No space left on device."};
    std::thread([firstDelegate, error] { firstDelegate->recordingDidFail(error); }).join();
    ASSERT_TRUE(waitUntil([&] { return !harness->alerts.empty(); }, 5s));
    EXPECT_EQ(manager->phase(), RecordingPhase::countdown);

    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s)) << "the countdown was ended";
    EXPECT_NE(harness->lastRecorder(), first);
    EXPECT_FALSE(log().contains("recorder:cancel"));
    EXPECT_FALSE(log().contains("upload:cancel"));
    EXPECT_NE(harness->alerts.at(0).informativeText.find(firstFolder.string()), std::string::npos);
    EXPECT_TRUE(fs::exists(firstFolder));
}

// Without a microphone the recording goes on without sound: the user is told once, and the
// stored recording says it has no sound.
TEST_F(RecordingManagerTest, WithoutAMicrophoneTheRecordingGoesOnWithoutSound) {
    auto env = harness->environment();
    auto makeRecorder = env.recorders.makeRecorder;
    env.recorders.makeRecorder = [makeRecorder](RecorderFactory::Kind kind) {
        auto recorder = makeRecorder(kind);
        std::static_pointer_cast<FakeRecorder>(recorder)->noMicrophone = true;
        return recorder;
    };
    manager = RecordingManager::create(std::move(env));
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    spinEventLoop(50ms);
    EXPECT_EQ(log().count("notice:Recording without sound"), 1);
    EXPECT_FALSE(log().contains("post:Recording Error"));
    EXPECT_FALSE(storedConfiguration()->isAudioAvailable);
    stop();
    EXPECT_EQ(log().count("notice:Recording without sound"), 1);
}

// With the countdown switched off in the advanced settings, capture begins at once, with the
// same "Recording did begin" and start sound.
TEST_F(RecordingManagerTest, CountdownCanBeSwitchedOff) {
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "countdown shown" : "countdown off");
        manager.reset();
        log().clear();
        PreferenceManager::shared().advancedPreferences.showCountdown = shown;
        startAndWaitForCapture();
        EXPECT_EQ(log().contains("ui:countdown 3"), shown);
        EXPECT_EQ(log().contains("ui:countdown 1"), shown);
        EXPECT_LT(log().indexOf("post:Recording did begin"), log().indexOf("sound 1113"));
        EXPECT_LT(log().indexOf("sound 1113"), log().indexOf("recorder:start"));
        stop();
        harness->finishJoins();
    }
}

TEST_F(RecordingManagerTest, WriterFailureAfterTheStopKeepsTheStoppedRecording) {
    startAndWaitForCapture();
    const fs::path folder = recordingFolder();
    auto delegate = recorder().delegate();
    ASSERT_TRUE(delegate);
    stop();
    waitForJoinStart();
    log().clear();
    // The writer of the stopped recording fails late (the last chunk could not be finished).
    platform::MediaError error{"com.tamsel.orbelVideo.ErrorDomain", 0, "Recording failed", "Disk full."};
    std::thread([delegate, error] { delegate->recordingDidFail(error); }).join();

    ASSERT_TRUE(waitUntil([&] { return !harness->alerts.empty(); }, 5s));
    spinEventLoop(50ms);
    EXPECT_FALSE(log().contains("recorder:cancel"));
    EXPECT_FALSE(log().contains("upload:cancel+remove"));
    EXPECT_TRUE(fs::exists(folder));
    // Its upload and join still end the road as usual.
    harness->uploads->finishUpload();
    harness->finishJoins();
    EXPECT_FALSE(fs::exists(folder));
}

// The stopped recording's last chunk never comes (empty, or not written): its upload is told
// that no chunk follows, and the join takes the chunks there are; an empty tail is no error. With
// no chunk at all there is nothing to join and the failure is reported.
TEST_F(RecordingManagerTest, LastChunkThatNeverComesEndsUploadAndJoinWithTheChunksThereAre) {
    struct Case {
        const char* name;
        int chunks;
        platform::MediaError failure;
        bool reported;
    };
    const platform::MediaError empty{MovieWriter::errorDomain, MovieWriter::emptyRecordingErrorCode,
                                     "Recording is empty", ""};
    const platform::MediaError diskFull{MovieWriter::errorDomain, 0, "Recording failed", "Disk full."};
    for (const auto& c : {Case{"empty last chunk", 2, empty, false}, Case{"failed last chunk", 2, diskFull, true},
                          Case{"no chunk at all", 0, empty, true}}) {
        SCOPED_TRACE(c.name);
        manager.reset();
        log().clear();
        startAndWaitForCapture();
        recorder().lastChunkFailure = c.failure;
        recorder().produceChunks = [count = c.chunks](const fs::path& folder) {
            std::vector<fs::path> files;
            for (int i = 1; i <= count; ++i) {
                files.push_back(folder / ("captured-0" + std::to_string(i) + ".mp4"));
                std::ofstream(files.back()) << "chunk";
            }
            return files;
        };
        const fs::path folder = recordingFolder();
        const auto id = harness->uploads->recordConfiguration()->objectID;
        stop();
        ASSERT_TRUE(waitUntil([&] { return log().contains("upload:finishChunks " + std::to_string(id)); }, 5s));
        spinEventLoop(50ms);
        EXPECT_EQ(log().contains("post:Recording Error"), c.reported);
        EXPECT_FALSE(log().contains("upload:cancel+remove"));
        if (c.chunks == 0) {
            EXPECT_EQ(harness->pendingJoins(), 0u);
            EXPECT_TRUE(fs::exists(folder));
            continue;
        }
        waitForJoinStart();
        {
            std::lock_guard lock(harness->joinMutex);
            EXPECT_EQ(harness->joins.at(0).request.videoChunks->size(), static_cast<std::size_t>(c.chunks));
        }
        harness->uploads->finishUpload();
        harness->finishJoins();
        EXPECT_FALSE(fs::exists(folder)) << "the road ends as for a recording with its last chunk";
    }
}

TEST_F(RecordingManagerTest, StartFollowsThePreferences) {
    struct Case {
        const char* name;
        bool screen, camera, mic;
        ScreenRecordingMode mode;
        std::vector<std::string> expected; // logged, in order
        std::vector<std::string> notExpected;
        RecordingPhase phase;
    };
    const std::vector<Case> cases = {
        {"window mode asks for the window",
         true,
         false,
         true,
         ScreenRecordingMode::window,
         {"post:Show WindowSelection View"},
         {"ui:countdown 3", "ui:hideMain"},
         RecordingPhase::choosing},
        {"custom area opens the cropper",
         true,
         false,
         true,
         ScreenRecordingMode::customSize,
         {"ui:cropper"},
         {"ui:countdown 3", "ui:hideMain"},
         RecordingPhase::choosing},
        {"camera only waits for the bubble",
         false,
         true,
         true,
         ScreenRecordingMode::fullScreen,
         {"ui:hideMain", "ui:webcam"},
         {"ui:countdown 3", "upload:prepare"},
         RecordingPhase::waitingForBubble},
        {"microphone only counts down at once",
         false,
         false,
         true,
         ScreenRecordingMode::fullScreen,
         {"ui:markup audio", "upload:prepare", "ui:countdown 3"},
         {"ui:webcam"},
         RecordingPhase::countdown},
        {"nothing to record",
         false,
         false,
         false,
         ScreenRecordingMode::fullScreen,
         {},
         {"ui:hideMain"},
         RecordingPhase::idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        harness->log.clear();
        harness->recorders.clear();
        recording() = RecordingPreferences{c.screen, c.camera, c.mic, c.mode, false};
        PreferenceManager::shared().advancedPreferences.aspectRatio = AspectRatio::_4x3;
        makeManager();
        manager->startRecording();
        int last = -1;
        for (const auto& step : c.expected) {
            int at = log().indexOf(step);
            EXPECT_GT(at, last) << step;
            last = at;
        }
        for (const auto& step : c.notExpected) {
            EXPECT_FALSE(log().contains(step)) << step;
        }
        EXPECT_EQ(manager->phase(), c.phase);
        if (c.phase == RecordingPhase::countdown) {
            // The microphone-only recorder is a webcam recorder without video.
            ASSERT_EQ(harness->recorders.size(), 1u);
            EXPECT_EQ(harness->recorders[0]->kind, RecorderFactory::Kind::webcam);
            EXPECT_FALSE(harness->recorders[0]->isVideoEnabled());
        }
    }
}

// While no camera is connected a recording goes without one, whatever the stored "camera on"
// says, and that stored choice stays for the recordings after the camera comes back.
TEST_F(RecordingManagerTest, AMissingCameraLeavesTheStoredChoiceAndRecordsWithoutIt) {
    struct Case {
        const char* name;
        bool screen;
        const char* notExpected;
        RecordingPhase phase;
    };
    const std::vector<Case> cases = {
        {"screen and camera: the screen alone", true, "ui:webcam screen", RecordingPhase::countdown},
        {"camera only: the microphone alone", false, "ui:webcam", RecordingPhase::countdown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        harness->log.clear();
        harness->recorders.clear();
        recording() = RecordingPreferences{c.screen, true, true, ScreenRecordingMode::fullScreen, false};
        auto env = harness->environment();
        env.system.defaultDevice = [](platform::MediaType type) -> std::optional<platform::CaptureDevice> {
            if (type == platform::MediaType::video) return std::nullopt; // no camera connected
            platform::CaptureDevice microphone;
            microphone.mediaType = type;
            microphone.localizedName = "Test Microphone";
            return microphone;
        };
        manager = RecordingManager::create(env);
        manager->startRecording();
        EXPECT_FALSE(log().contains(c.notExpected));
        EXPECT_TRUE(waitUntil([&] { return manager->phase() != RecordingPhase::idle; }, 2s));
        EXPECT_NE(manager->phase(), RecordingPhase::waitingForBubble) << "waits for a camera that is not there";
        ASSERT_FALSE(harness->recorders.empty());
        EXPECT_FALSE(harness->recorders[0]->kind == RecorderFactory::Kind::webcam &&
                     harness->recorders[0]->isVideoEnabled())
            << "a camera recorder without a camera";
        EXPECT_TRUE(recording().isCamEnabled) << "the stored choice was changed";
        ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
        stop();
        harness->finishJoins();
    }
}

TEST_F(RecordingManagerTest, CameraOnlyRecordingStartsFromTheBubble) {
    recording() = RecordingPreferences{false, true, true, ScreenRecordingMode::fullScreen, false};
    PreferenceManager::shared().advancedPreferences.aspectRatio = AspectRatio::_4x3;
    makeManager();
    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
    EXPECT_EQ(recorder().kind, RecorderFactory::Kind::webcam);
    EXPECT_EQ(recorder().aspectRatio(), AspectRatio::_4x3);
    EXPECT_EQ(recorder().videoDevice()->localizedName, "Test Camera");

    post(NotificationName::startStopRecording, false);
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    EXPECT_TRUE(log().contains("hotkey:Pause/Resume Recording"));
    EXPECT_FALSE(log().contains("hotkey:Mouse Emphasis"));
    EXPECT_FALSE(log().contains("hotkey:Mouse Focus"));
}

TEST_F(RecordingManagerTest, DevicesChosenInTheSettingsServeEveryLaterRecording) {
    recording() = RecordingPreferences{false, true, true, ScreenRecordingMode::fullScreen, false};
    makeManager();
    platform::CaptureDevice camera = platform::CaptureDevice::testPicture(320, 240, 15);
    camera.localizedName = "USB Camera";
    platform::CaptureDevice microphone = platform::CaptureDevice::testTone(440, 48000, 1);
    microphone.localizedName = "Headset";
    manager->setVideoDevice(camera);
    manager->setAudioDevice(microphone);
    EXPECT_EQ(manager->videoDevice()->localizedName, "USB Camera") << "while idle";

    for (int recordingNumber = 0; recordingNumber < 2; ++recordingNumber) {
        manager->startRecording();
        ASSERT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
        EXPECT_EQ(recorder().videoDevice()->localizedName, "USB Camera");
        EXPECT_EQ(recorder().audioDevice()->localizedName, "Headset");
        manager->endArming();
    }
    // A request that names a camera still has it.
    platform::CaptureDevice other = camera;
    other.uniqueID = "testsrc2=size=160x120:rate=15";
    other.localizedName = "Other Camera";
    manager->startRecording({.camera = other});
    EXPECT_EQ(recorder().videoDevice()->localizedName, "Other Camera");
    manager->endArming();
    EXPECT_EQ(manager->videoDevice()->localizedName, "USB Camera");
}

TEST_F(RecordingManagerTest, StopWhileTheBubbleWaitsKeepsThePreviousRecordingsUpload) {
    startAndWaitForCapture();
    const fs::path first = recordingFolder();
    const auto firstConfiguration = harness->uploads->recordConfiguration();
    stop();
    waitForJoinStart();
    // A camera-only recording waits for its bubble's record button; the user stops it.
    recording() = RecordingPreferences{false, true, true, ScreenRecordingMode::fullScreen, false};
    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
    log().clear();
    post(NotificationName::startStopRecording, true);
    ASSERT_TRUE(waitUntil([&] { return log().contains("post:Recording did end"); }, 2s));

    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
    EXPECT_FALSE(log().contains("upload:cancel")) << "the previous recording's upload was cancelled";
    EXPECT_TRUE(fs::exists(first));
    harness->uploads->finishUpload();
    harness->finishJoins();
    EXPECT_FALSE(fs::exists(first));
    EXPECT_EQ(harness->uploads->recordConfiguration()->objectID, firstConfiguration->objectID);
}

TEST_F(RecordingManagerTest, ClosingTheBubbleBeforeItsRecordButtonAllowsANewStart) {
    recording() = RecordingPreferences{false, true, true, ScreenRecordingMode::fullScreen, false};
    makeManager();
    manager->startRecording();
    ASSERT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
    manager->endArming();
    EXPECT_EQ(manager->phase(), RecordingPhase::idle);
    EXPECT_FALSE(manager->recorder());
    EXPECT_FALSE(log().contains("upload:prepare"));

    manager->startRecording();
    EXPECT_EQ(manager->phase(), RecordingPhase::waitingForBubble);
    EXPECT_EQ(harness->recorders.size(), 2u);
}

TEST_F(RecordingManagerTest, ChosenWindowMovesTheBubbleIntoGlobalCoordinates) {
    recording() = RecordingPreferences{true, true, true, ScreenRecordingMode::window, false};
    PreferenceManager::shared().advancedPreferences.isWebcamInCentre = true;
    makeManager();
    manager->startRecording();
    platform::DisplayInfo second;
    second.displayID = 2;
    second.bounds = {1920, 0, 1280, 1024};
    manager->checkStorageAndStart({.captureRect = platform::CaptureRect{100, 50, 640, 480}, .display = second});

    EXPECT_TRUE(log().contains("ui:cropper preview"));
    EXPECT_TRUE(log().contains("ui:webcam screen"));
    EXPECT_TRUE(log().contains("ui:placeWebcam 2020,50 640x480 centred"));
    EXPECT_EQ(recorder().captureRect(), (platform::CaptureRect{100, 50, 640, 480}));
    EXPECT_EQ(recorder().displayID(), 2u);
    EXPECT_EQ(manager->phase(), RecordingPhase::countdown);
}

TEST_F(RecordingManagerTest, ShortcutWithSeveralDisplaysAsksForTheDisplay) {
    auto env = harness->environment();
    env.system.hasMultipleScreens = [] { return true; };
    manager = RecordingManager::create(std::move(env));
    manager->startRecordingFromShortcut();
    EXPECT_TRUE(log().contains("post:Show Multi Display Screen"));
    EXPECT_TRUE(harness->recorders.empty());
}

TEST_F(RecordingManagerTest, PauseTogglesFromAnyThread) {
    makeManager();
    std::thread([] { post(NotificationName::pauseOrResumeRecording); }).join(); // no recorder: nothing
    EXPECT_TRUE(log().events().empty());
    manager->startRecording();
    // During the countdown there is nothing to pause yet.
    std::thread([] { post(NotificationName::pauseOrResumeRecording); }).join();
    EXPECT_FALSE(recorder().isPaused());
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));

    std::thread([] { post(NotificationName::pauseOrResumeRecording); }).join();
    EXPECT_TRUE(recorder().isPaused());
    EXPECT_TRUE(manager->isRecordingInProgress());
    std::thread([] { post(NotificationName::pauseOrResumeRecording); }).join();
    EXPECT_TRUE(recorder().isRecording());
}

TEST_F(RecordingManagerTest, CancelAsksAndPausesMeanwhile) {
    // "Cancel": the recording goes on; "Yes": it is thrown away.
    startAndWaitForCapture();
    harness->alertAnswers = {RecordingAlert::secondButton};
    post(NotificationName::cancelRecording);
    ASSERT_TRUE(waitUntil([&] { return log().contains("recorder:resume"); }, 2s));
    EXPECT_LT(log().indexOf("recorder:pause"), log().indexOf("alert:Do you want to cancel your recording?"));
    EXPECT_TRUE(manager->isRecordingInProgress());
    const auto& alert = harness->alerts.back();
    EXPECT_EQ(alert.informativeText, "You cannot undo this operation. Your recording will be lost forever");
    EXPECT_EQ(alert.style, RecordingAlert::Style::critical);

    // A recording the user had paused stays paused after "Cancel".
    post(NotificationName::pauseOrResumeRecording);
    log().clear();
    harness->alertAnswers = {RecordingAlert::secondButton};
    post(NotificationName::cancelRecording);
    ASSERT_TRUE(waitUntil([&] { return log().contains("alert:Do you want to cancel your recording?"); }, 2s));
    spinEventLoop(100ms);
    EXPECT_TRUE(recorder().isPaused());
    EXPECT_FALSE(log().contains("recorder:resume"));

    const fs::path folder = recordingFolder();
    harness->alertAnswers = {RecordingAlert::firstButton};
    post(NotificationName::cancelRecording);
    ASSERT_TRUE(waitUntil([&] { return log().contains("post:Recording did end"); }, 2s));
    EXPECT_TRUE(log().contains("track:macOS_Cancel_Recording"));
    EXPECT_TRUE(log().contains("post:show main window"));
    EXPECT_FALSE(manager->isRecordingInProgress());
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(RecordingManagerTest, StopWhileOfflineKeepsTheChunksForTheJoin) {
    struct Case {
        const char* name;
        int answer;
        bool uploadGivenUp;
        bool folderOpened;
    };
    const std::vector<Case> cases = {
        {"Wait", RecordingAlert::firstButton, false, false},
        {"Cancel Upload", RecordingAlert::secondButton, true, false},
        {"Open Folder", RecordingAlert::thirdButton, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        harness->log.clear();
        harness->alerts.clear();
        harness->online = false;
        harness->alertAnswers = {c.answer};
        startAndWaitForCapture();
        const fs::path folder = recordingFolder();
        stop();

        ASSERT_EQ(harness->alerts.size(), 1u);
        const auto& alert = harness->alerts[0];
        EXPECT_EQ(alert.messageText, "Network Connection appears to be disconnected. Video cannot be saved");
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Wait", "Cancel Upload", "Open Folder"}));
        EXPECT_EQ(alert.informativeText.find('<'), std::string::npos) << alert.informativeText;
        EXPECT_NE(alert.informativeText.find((root / "Movies" / "Orbel Video").string()), std::string::npos);
        EXPECT_EQ(log().contains("post:Upload Cancelled"), c.uploadGivenUp);
        EXPECT_EQ(log().contains("open:" + (root / "Movies" / "Orbel Video").string()), c.folderOpened);
        EXPECT_FALSE(log().contains("upload:cancel+remove"));

        // The join still finds its chunks; once verified, a given-up upload no longer needs them.
        waitForJoinStart();
        EXPECT_TRUE(fs::exists(folder));
        harness->finishJoins();
        EXPECT_EQ(fs::exists(folder), !c.uploadGivenUp);
        harness->finishJoins();
    }
}

TEST_F(RecordingManagerTest, StopAfterFailedUploadCancelsItAndPointsToTheLocalCopy) {
    startAndWaitForCapture();
    harness->uploads->error_ = true;
    harness->alertAnswers = {RecordingAlert::secondButton}; // "Open Folder"
    stop();
    ASSERT_EQ(harness->alerts.size(), 1u);
    EXPECT_EQ(harness->alerts[0].messageText, "Video Upload Failed");
    EXPECT_EQ(harness->alerts[0].buttons, (std::vector<std::string>{"Ok", "Open Folder"}));
    EXPECT_FALSE(harness->uploads->isError());
    EXPECT_TRUE(harness->uploads->cancelled);
    EXPECT_LT(log().indexOf("post:Upload Cancelled"), log().indexOf("alert:Video Upload Failed"));
    EXPECT_EQ(log().count("post:Upload Cancelled"), 2);
    EXPECT_TRUE(log().contains("open:" + (root / "Movies" / "Orbel Video").string()));
}

// A sign-out during a recording (often not the user's choice: a refused token signs out too)
// loses nothing: the capture goes on until the user stops it, the recording is joined into its
// local copy, and its row and chunks stay for its account's upload at the next sign-in.
TEST_F(RecordingManagerTest, SignOutDuringRecordingKeepsTheRecording) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "recording");
        manager.reset();
        log().clear();
        startAndWaitForCapture();
        if (paused) post(NotificationName::pauseOrResumeRecording);
        const fs::path folder = recordingFolder();
        const auto recording = storedConfiguration();
        ASSERT_TRUE(recording);
        post(NotificationName::logOut);
        spinEventLoop(100ms);
        EXPECT_TRUE(manager->isRecordingInProgress());
        EXPECT_EQ(manager->phase(), paused ? RecordingPhase::paused : RecordingPhase::recording);
        EXPECT_FALSE(log().contains("recorder:cancel"));
        EXPECT_FALSE(log().contains("upload:cancel"));
        EXPECT_TRUE(log().contains("post:Upload Cancelled"));
        EXPECT_FALSE(log().contains("post:Recording did end"));

        stop();
        waitForJoinStart();
        harness->finishJoins();
        EXPECT_TRUE(fs::exists(folder)) << "the chunks wait for the account's upload";
        const auto kept = harness->store->recordConfiguration(recording->objectID);
        ASSERT_TRUE(kept) << "the recording's row went";
        EXPECT_TRUE(kept->isStopped);
        EXPECT_TRUE(kept->concatenatedVideoURL) << "not joined into its local copy";
    }
}

// Arming notes the account the recording is made under in its folder too, readable by the user
// alone, so that the recording found again from its folder (its row lost with a damaged store)
// still waits for that account; with nobody signed in there is no account to note.
TEST_F(RecordingManagerTest, ArmingNotesTheOwnerInTheRecordingFolder) {
    for (const bool signedIn : {true, false}) {
        SCOPED_TRACE(signedIn ? "signed in" : "signed out");
        manager.reset();
        log().clear();
        harness->owner =
            signedIn ? platform::RecordingOwner{42, std::string("maker@example.test")} : platform::RecordingOwner{};
        startAndWaitForCapture();
        const fs::path folder = recordingFolder();
        const auto note = folder / platform::recordingOwnerFileName;
        const auto noted = platform::readRecordingOwner(folder);
        if (signedIn) {
            ASSERT_TRUE(noted);
            EXPECT_EQ(noted->userID, 42);
            EXPECT_EQ(noted->email, "maker@example.test");
            EXPECT_EQ(fs::status(note).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
        } else {
            EXPECT_FALSE(noted);
            EXPECT_FALSE(fs::exists(note));
        }
        stop();
        waitForJoinStart();
        harness->finishJoins();
    }
}

// The earlier recordings of this run keep their folders at sign-out: their uploads stopped with
// their rows kept, and the next start resumes them from the chunks. The one being recorded goes on.
TEST_F(RecordingManagerTest, SignOutKeepsTheChunksOfTheEarlierRecordingsOfThisRun) {
    startAndWaitForCapture();
    const fs::path first = recordingFolder();
    stop();
    waitForJoinStart();
    // A second recording runs while the first one's upload goes on in the background.
    manager->startRecording();
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
    const fs::path second = recordingFolder();
    ASSERT_NE(first, second);

    post(NotificationName::logOut);
    spinEventLoop(100ms);
    EXPECT_TRUE(fs::exists(second));
    EXPECT_TRUE(manager->isRecordingInProgress());
    EXPECT_TRUE(fs::exists(first)) << "removed before its join was verified";
    harness->finishJoins();
    EXPECT_TRUE(fs::exists(first)) << "removed before its upload finished";
    stop();
}

TEST_F(RecordingManagerTest, UploadReportsArePostedAndTheOutputSizeStored) {
    startAndWaitForCapture();
    std::vector<std::any> objects;
    std::mutex mutex;
    std::vector<platform::ObserverToken> tokens;
    for (const auto& name : {NotificationName::uploadProgress.text(), NotificationName::uploadError.text(),
                             NotificationName::processingVideoStatus.text()}) {
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, platform::ObserverQueue::posting, [&](const platform::Notification& n) {
                std::lock_guard lock(mutex);
                objects.push_back(n.object);
            }));
    }
    auto uploadDelegate = harness->uploads->delegate();
    ASSERT_TRUE(uploadDelegate);
    std::thread([&] {
        uploadDelegate->uploadProgressDidChange(0.25);
        uploadDelegate->uploadDidFail(OVError("The upload failed", ErrorType::general, 7));
        uploadDelegate->processingStatusDidChange(std::string("processing 40%"));
        recorder().delegate()->updateVideoDimensions(1728.9, 1080.2);
    }).join();
    for (auto t : tokens) {
        platform::NotificationCenter::defaultCenter().removeObserver(t);
    }
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(std::any_cast<double>(objects[0]), 0.25);
    EXPECT_EQ(std::any_cast<OVError>(objects[1]).code, 7);
    EXPECT_EQ(std::any_cast<std::string>(objects[2]), "processing 40%");
    EXPECT_EQ(storedConfiguration()->width, 1728);
    EXPECT_EQ(storedConfiguration()->height, 1080);
}

TEST_F(RecordingManagerTest, MainWindowReturnsAfterTheStop) {
    // Notifications allowed: the window waits five seconds, time to read the notification.
    EXPECT_EQ(RecordingManagerEnvironment{}.showMainWindowDelay, 5s);
    // An hour's delay tells "after the delay" from "at once" whatever the machine's load.
    constexpr std::chrono::milliseconds never = 1h;
    struct Case {
        const char* name;
        bool authorised;
        bool videoFlow;
        std::chrono::milliseconds delay;
        const char* expected; // nothing: no window comes back
    };
    const std::vector<Case> cases = {
        {"notifications allowed: not before the delay", true, false, never, nullptr},
        {"notifications allowed: after the delay", true, false, 30ms, "post:show main window"},
        {"not allowed: at once", false, false, never, "post:show main window"},
        {"made for a template card", false, true, never, "ui:videoFlows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        harness->log.clear();
        harness->notificationsAuthorised = c.authorised;
        harness->showMainWindowDelay = c.delay;
        recording().isFromVideoFlow = c.videoFlow;
        startAndWaitForCapture();
        stop();
        if (c.expected) {
            EXPECT_TRUE(waitUntil([&] { return log().contains(c.expected); }, 5s));
        } else {
            spinEventLoop(300ms);
        }
        EXPECT_EQ(log().contains("post:show main window"),
                  c.expected && std::string_view(c.expected) == "post:show main window");
        EXPECT_EQ(log().contains("ui:videoFlows"), c.videoFlow);
        harness->finishJoins();
    }
}

// Signing out while the upload of an earlier run goes on: the recording manager gives nothing
// up; its row and folder stay for the account's next sign-in.
TEST_F(RecordingManagerTest, SignOutKeepsTheChunksOfAnEarlierRunWithoutLocalCopy) {
    for (const bool joined : {false, true}) {
        SCOPED_TRACE(joined ? "joined before" : "never joined");
        manager.reset();
        harness->log.clear();
        platform::RecordConfiguration earlier;
        earlier.fileDirectory = (root / "earlier").string();
        if (joined) {
            earlier.concatenatedVideoURL = (root / "Movies" / "Orbel Video" / "earlier.mp4").string();
        }
        auto row = harness->store->insert(earlier);
        ASSERT_TRUE(row);
        makeManager();
        harness->uploads->prepareUpload(*row, manager);
        post(NotificationName::logOut);
        // The upload manager stops its own uploads, keeping them; nothing is cancelled here.
        EXPECT_FALSE(log().contains("upload:cancel"));
        EXPECT_TRUE(log().contains("post:Upload Cancelled"));
        EXPECT_TRUE(harness->store->recordConfiguration(row->objectID));
    }
}

// An upload resumed from an earlier run that ended before its join: once every chunk is up, the
// stored chunks are joined into the Movies folder and the folder goes when that copy is verified.
TEST_F(RecordingManagerTest, EarlierRecordingIsJoinedAfterItsUploadThenItsFolderGoes) {
    for (const bool joinSucceeds : {false, true}) {
        SCOPED_TRACE(joinSucceeds ? "verified join" : "failed join");
        manager.reset();
        const fs::path folder = root / ("earlier-" + std::to_string(joinSucceeds));
        fs::create_directories(folder);
        platform::RecordConfiguration earlier;
        earlier.fileDirectory = folder.string();
        earlier.isStopped = true;
        auto row = harness->store->insert(earlier);
        ASSERT_TRUE(row);
        for (int number : {2, 1}) {
            platform::VideoChunk chunk;
            chunk.fileURL = (folder / ("captured-0" + std::to_string(number) + ".mp4")).string();
            chunk.fileOffset = static_cast<std::int16_t>(number);
            chunk.recordConfiguration = row->objectID;
            std::ofstream(chunk.fileURL) << "chunk";
            ASSERT_TRUE(harness->store->insert(chunk));
        }
        makeManager();
        harness->uploads->prepareUpload(*row, manager);
        harness->uploads->finishUpload();
        ASSERT_EQ(harness->pendingJoins(), 1u);
        {
            std::lock_guard lock(harness->joinMutex);
            const auto& request = harness->joins.at(0).request;
            EXPECT_EQ(request.fileDirectory, folder);
            EXPECT_EQ(request.moviesFolder, root / "Movies");
            ASSERT_EQ(request.videoChunks->size(), 2u);
            EXPECT_EQ(request.videoChunks->at(0).fileURL, folder / "captured-01.mp4");
        }
        EXPECT_TRUE(fs::exists(folder)) << "nothing goes before the join is verified";
        harness->finishJoins(joinSucceeds);
        EXPECT_EQ(fs::exists(folder), !joinSucceeds);
        EXPECT_EQ(harness->store->recordConfiguration(row->objectID)->concatenatedVideoURL.has_value(), joinSucceeds);
    }
}

// A recording an earlier run never stopped (the run crashed) is recovered at this start: when its
// upload ends the user is told as after a stop, the link on the clipboard, the recording named by
// its time and, once joined, its length; once only. A recording stopped before is not told again.
TEST_F(RecordingManagerTest, ARecoveredRecordingIsToldWhenItsUploadEnds) {
    struct Case {
        const char* name;
        bool stopped;
        bool joinSucceeds;
        std::string told; // "" for none
    };
    const std::vector<Case> cases = {
        {"crashed, joined", false, true, "notify:recovered The recording of 18 Dec 2026 at 01:30 (0:42)"},
        {"crashed, the join fails", false, false, "notify:recovered The recording of 18 Dec 2026 at 01:30"},
        {"stopped before the run ended", true, true, ""},
    };
    ScopedEnv utc("TZ", "UTC"); // the time is the user's local time
    ::tzset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        manager.reset();
        harness->log.clear();
        harness->clipboard.reset();
        const fs::path folder = root / ("recovered-" + std::string(c.name));
        fs::create_directories(folder);
        platform::RecordConfiguration earlier;
        earlier.fileDirectory = folder.string();
        earlier.isStopped = c.stopped;
        auto row = harness->store->insert(earlier);
        ASSERT_TRUE(row);
        const auto recorded = std::chrono::file_clock::from_sys(
            std::chrono::sys_seconds{std::chrono::sys_days{std::chrono::December / 18 / 2026} + std::chrono::hours(1) +
                                     std::chrono::minutes(30)});
        for (int number : {1, 2}) {
            platform::VideoChunk chunk;
            chunk.fileURL = (folder / ("captured-0" + std::to_string(number) + ".mp4")).string();
            chunk.fileOffset = static_cast<std::int16_t>(number);
            chunk.recordConfiguration = row->objectID;
            std::ofstream(chunk.fileURL) << "chunk";
            fs::last_write_time(chunk.fileURL, recorded + std::chrono::seconds(3 * (number - 1)));
            ASSERT_TRUE(harness->store->insert(chunk));
        }
        platform::S3Video video;
        video.recordConfiguration = row->objectID;
        video.url = "https://app.example/video/view/42";
        ASSERT_TRUE(harness->store->insert(video));
        makeManager();
        harness->uploads->prepareUpload(*row, manager);
        harness->uploads->finishUpload();
        ASSERT_EQ(harness->pendingJoins(), 1u);
        {
            // The join gives the copy's length.
            std::lock_guard lock(harness->joinMutex);
            auto& pending = harness->joins.at(0);
            pending.completion = [completion = pending.completion](JoinResult result) {
                if (result.succeeded()) result.durationSeconds = 41.6;
                completion(result);
            };
        }
        harness->finishJoins(c.joinSucceeds);
        spinEventLoop(std::chrono::milliseconds(50)); // told on the main thread
        std::vector<std::string> told;
        for (const auto& event : harness->log.events()) {
            if (event.rfind("notify:", 0) == 0) told.push_back(event);
        }
        if (c.told.empty()) {
            EXPECT_TRUE(told.empty());
            continue;
        }
        EXPECT_EQ(told, std::vector<std::string>{c.told});
        EXPECT_EQ(harness->clipboard, "https://app.example/video/view/42");
        // Once: the next time its upload ends it is not told again.
        EXPECT_TRUE(harness->store->recordConfiguration(row->objectID)->isStopped);
    }
}

} // namespace
} // namespace ov::test
