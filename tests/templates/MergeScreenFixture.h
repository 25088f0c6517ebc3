/*
 * Opens the template merge screen for a test, plays a card recording into it and exposes what it
 * did. The services given to the screen share one Outside object: a test sets its fields to steer
 * the answers and reads its counters, alerts and events afterwards. MergeScreenTest connects these
 * services to the signed-in local back end, the object store and a temporary data store. A test
 * calls open() first, because the other helpers work on the screen it creates.
 */
#pragma once

// The template merge screen's test fixture: the screen on the offscreen platform against the
// local back end, with stand-ins for what lies outside it (the recorder, alerts, windows) that
// record what the screen asked of them.
#include "Tessakit/Localized.h"
#include "app/WindowManager.h"
#include "backend/BackendTestSupport.h"
#include "backend/SharableLinkBuilder.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/Screenshots.h"
#include "pickers/TemplatePickers.h"
#include "pickers/VideoLibraryViewController.h"
#include "platform/NotificationCenter.h"
#include "platform/objectstore/LocalObjectStore.h"
#include "platform/store/CoreDataDefault.h"
#include "support/DeferredDeletion.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"
#include "templates/VideoFlowsWindow.h"
#include "templates/VideoTemplatesMergeViewController.h"
#include "upload/CoreDataManager.h"
#include "upload/ImageImporter.h"
#include "upload/ImportVideoUploader.h"
#include "upload/S3NetworkRequestManager.h"

#include <QBuffer>
#include <QImage>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <regex>

namespace ov::test::mergescreen {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Option = VideoTemplateCard::OptionList;

// The base class signs in with this pair and SetUp() adds the account under the same pair, so the
// two have to agree.
inline const std::string email = "flows@x.io";
inline const std::string token = "flows-token";

// Holds whoever passes it (off the main thread) while it is closed.
class Gate {
public:
    // Affects only callers of pass() that come later or are still waiting; one that has already
    // passed goes on.
    void close() {
        std::lock_guard lock(mutex_);
        open_ = false;
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so the woken threads do not run straight into a
        // mutex that is still held.
        changed_.notify_all();
    }
    void pass() {
        // Waiting gives up the mutex, so a test can poll waiting() until a thread is held, call
        // open(), and then poll passed(). With the gate open, the waiting count goes up and down
        // under one lock and nobody sees it change.
        std::unique_lock lock(mutex_);
        ++waiting_;
        // The condition is tested before sleeping and after each wake-up, which covers both an
        // open gate and a spurious wake-up.
        changed_.wait(lock, [this] { return open_; });
        --waiting_;
        ++passed_;
    }
    int waiting() const {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    int passed() const {
        std::lock_guard lock(mutex_);
        return passed_;
    }

private:
    // Mutable because the const counters lock it too: the main thread reads them while another
    // thread may be inside pass().
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int waiting_ = 0;
    int passed_ = 0;
};

// What the screen did outside itself.
struct Outside {
    // The counters go up by one for each call of their service, so a test can check that something
    // happened exactly once or not at all.
    int starts = 0;
    int displayChoices = 0;
    int hides = 0;
    int shows = 0;
    int flowsClosed = 0;
    int templateLists = 0;
    int uploadsCancelled = 0;
    int foldersOpened = 0;
    bool recording = false;
    bool uploading = false;
    bool multipleScreens = false;
    bool camera = true;
    std::vector<QString> alerts;
    std::deque<int> answers; // the buttons the user presses, in order (then the first)
    std::vector<std::string> events;
    std::optional<fs::path> chosenFile;
    // The hidden recording panel's view of the recording.
    std::string localCopy;
    // Reported together with localCopy as the current recording. Both should be set before the
    // recording events are posted.
    std::int64_t assetID = 0;
    // The measuring of the music's length.
    Gate measureGate;
    // What goes on while "Cancel merging the video?" waits for its answer (a modal question).
    std::function<void()> whileCancelIsAsked;
};

// The lambdas that use Outside hold a shared pointer to it, so it stays alive as long as the
// screen keeps its services. They read the fields when called, so a change made after the screen
// opened takes effect.
inline MergeScreenServices servicesFor(const std::shared_ptr<Outside>& outside, fs::path imported) {
    MergeScreenServices s;
    s.isRecordingInProgress = [outside] { return outside->recording; };
    s.isUploading = [outside] { return outside->uploading; };
    s.hasMultipleScreens = [outside] { return outside->multipleScreens; };
    s.hasCamera = [outside] { return outside->camera; };
    s.startRecording = [outside] { ++outside->starts; };
    s.startRecordingChoosingDisplay = [outside] { ++outside->displayChoices; };
    s.hideVideoFlowsWindow = [outside] { ++outside->hides; };
    s.showVideoFlowsWindow = [outside] { ++outside->shows; };
    s.closeVideoFlows = [outside] { ++outside->flowsClosed; };
    s.showTemplateList = [outside] { ++outside->templateLists; };
    s.isMainWindowVisible = [] { return false; };
    s.hideMainWindow = [] {};
    s.cancelUpload = [outside] { ++outside->uploadsCancelled; };
    s.openRecordingsFolder = [outside] { ++outside->foldersOpened; };
    s.runAlert = [outside](platform::Alert& alert) {
        // Both texts are kept in one string with a line break between them, and this happens
        // before the answer is chosen, so unanswered alerts are recorded too.
        outside->alerts.push_back(alert.messageText + "\n" + alert.informativeText);
        // With two answers queued, the first two alerts take them in order and a third gets the
        // first button.
        if (outside->answers.empty()) return platform::Alert::firstButtonReturn;
        const int answer = outside->answers.front();
        outside->answers.pop_front();
        return answer;
    };
    s.track = [outside](std::string_view event) { outside->events.emplace_back(event); };
    s.chooseFile = [outside](bool) { return outside->chosenFile; };
    s.importedDirectory = [imported] { return imported; };
    s.recordingPanelServices = [outside] {
        RecordingOptionsServices panel;
        panel.isUploading = [] { return false; };
        panel.hasRecorder = [] { return true; };
        panel.isRecordingInProgress = [outside] { return outside->recording; };
        panel.currentRecording = [outside] {
            RecordingOptionsServices::CurrentRecording current;
            current.key = 7;
            current.localCopy = outside->localCopy;
            current.assetID = outside->assetID;
            current.place = outside->localCopy;
            return std::optional(current);
        };
        panel.isMainWindowVisible = [] { return false; };
        // Alerts of the panel are neither recorded nor answered from the queue, so they cannot use
        // up an answer meant for the merge screen.
        panel.runAlert = [](platform::Alert&) { return platform::Alert::firstButtonReturn; };
        return panel;
    };
    // Short intervals let the tests see a polled change within a few hundredths of a second.
    s.virtualBackgroundPollInterval = 20ms;
    s.modelEnvironment.pollInterval = 20ms;
    // Blocks the calling thread while the gate is closed, so it must not run on the main thread:
    // that is the one that would open it. The length is 42.5 for any address.
    s.modelEnvironment.measureDuration = [outside](const std::string&) {
        outside->measureGate.pass();
        return std::optional<double>(42.5);
    };
    s.processingActions = [outside] {
        // Starts from the standard actions and replaces only the cancel question. The callback
        // runs before the answer is given, so a test can let the merge finish or fail while the
        // question is still open.
        ProcessingActions actions = ProcessingActions::standard();
        actions.confirmCancel = [outside] {
            outside->alerts.push_back("Cancel the merge?");
            if (outside->whileCancelIsAsked) outside->whileCancelIsAsked();
            return true; // "Cancel Merge"
        };
        return actions;
    };
    // The folder above the imports, so files next to the import folder are covered as well. The
    // lambda for importedDirectory copied the path, which is why it can still be read here.
    s.modelEnvironment.localFileFolders = {imported.parent_path()};
    return s;
}

inline AWSVideoProcessingStatus status(AWSVideoConvertionStatus value, std::int64_t percentage,
                                       const std::string& text) {
    AWSVideoProcessingStatus s;
    s.status = value;
    s.percentage = percentage;
    s.processingMessage = text;
    return s;
}

class MergeScreenTest : public SignedInBackendTest {
protected:
    MergeScreenTest() : SignedInBackendTest(email, token) {}

    static void SetUpTestSuite() {
        // The back end names the bucket of imports from the environment when it starts.
        if (!LocalObjectStore::available()) return;
        // An exception here would otherwise fail the whole suite, although tests without uploads
        // can run without a bucket. hasBucket() stays false in that case.
        try {
            // Static, so several suites built on this fixture in one process share a bucket. If
            // making it throws, the variable stays uninitialised and the next suite tries again.
            static const std::string bucket = LocalObjectStore::makeBucket();
            setenv("OV_LOCAL_S3_BUCKET", bucket.c_str(), 1);
            hasBucket() = true;
        } catch (const std::exception& error) {
            // Only the uploads need it; they say so.
            std::fprintf(stderr, "no bucket for the imports: %s\n", error.what());
        }
    }
    // A static inside a function gives a single flag for the program without a definition outside
    // the header.
    static bool& hasBucket() {
        static bool made = false;
        return made;
    }

    void SetUp() override {
        SignedInBackendTest::SetUp();
        backend.addAccount({{"email", email}, {"authentication_token", token}});
        // These shared objects live as long as the process, so what an earlier test left in them
        // is cleared before the screen is made.
        RecordingOwnership::shared().reset();
        savedTable = Tessakit::localised;
        Tessakit::localised = {Tessakit::applicationTableName, "", ""}; // as the application selects it
        PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
    }

    void TearDown() override {
        // The screen goes first, while the services, the store and the back end it uses still
        // exist.
        screen.reset();
        // A flows window a test opened (and closed: deleted later) must not outlive it: its merge
        // screen would still own the next test's card recording.
        WindowManager::shared().closeWindow(WindowRole::videoFlows);
        runDeferredDeletions();
        Tessakit::localised = savedTable;
        SignedInBackendTest::TearDown();
    }

    MergeScreenServices services() {
        // Adds to the common services what needs the fixture's own members: the import folder
        // under its temporary root and the uploaders.
        auto s = servicesFor(outside, root / "Movies" / "Orbel Video" / "imported");
        s.modelEnvironment.makeUploader = [this] {
            ImportVideoUploader::Environment environment;
            // A plain pointer to a member of the fixture, so the uploader must not be used after
            // the fixture is gone.
            environment.coreDataManager = &coreData;
            environment.makeAWSClient = [] { return LocalObjectStore::makeClient(); };
            environment.makeBackend = [] { return std::make_shared<S3NetworkRequestManager>(20ms); };
            return ImportVideoUploader::make(std::move(environment));
        };
        s.modelEnvironment.makeImageImporter = [] {
            return ImageImporter::make({[] { return LocalObjectStore::makeClient(); }});
        };
        return s;
    }

    // The merge screen of a template, shown at its size, once its cards are there.
    VideoTemplatesMergeViewController& open(std::int64_t templateID) {
        // The new screen is built before reset() destroys the former one, so for a moment both
        // exist when a test opens a second template.
        screen.reset(platform::makeView<VideoTemplatesMergeViewController>(templateID, services()));
        screen->show();
        // The bottom bar is missing until the cards have arrived. EXPECT is used because ASSERT
        // needs a function returning void, so after a timeout the test carries on with a screen
        // that has no bar.
        EXPECT_TRUE(waitUntil([&] { return screen->bottomBar() != nullptr; }));
        return *screen;
    }

    std::vector<LocalBackend::Request> requestsTo(const std::string& path) const { return backend.requestsTo(path); }

    void chooseOption(Option option) {
        // Option buttons follow the order of the card's options, so the position found here is
        // also the button's index: an option in second place clicks button 1.
        const auto& options = screen->viewModel()
                                  ->templateCards[screen->viewModel()->selectedTemplateCardIndex]
                                  ->videoTemplateCard.optionsList;
        const auto found = std::find(options.begin(), options.end(), option);
        // Ends only this helper; the calling test goes on after the failure.
        ASSERT_NE(found, options.end());
        screen->chooseFileView()->optionButtons().at(static_cast<std::size_t>(found - options.begin()))->click();
    }

    QString boxText() const {
        auto* box = screen->videoProcessingViewController();
        // A hidden or missing box gives an empty text, so waiting for a certain text also waits
        // for the box to be visible.
        return box && box->isVisible() ? box->infoLabel()->text() : QString();
    }

    // "Camera Only" on the selected card, recorded into `clip` as a video of the user's library.
    void recordCameraCard(const fs::path& clip, std::int64_t& asset) {
        fs::create_directories(clip.parent_path());
        ASSERT_EQ(writeTestMovie(clip, 1.0).exitStatus, 0);
        // The library entry is made first because its id has to be known when the recording is
        // reported.
        const json recorded = backend.addLibraryVideo({{"email", email}, {"title", "Story"}, {"rendered", true}});
        asset = recorded["id"].get<std::int64_t>();
        // The option is chosen before the events are posted, so the screen knows which card the
        // recording belongs to.
        chooseOption(Option::recordVideo);
        recordCard(clip, asset);
    }

    void shot(const std::string& name) { saveScreenshot(*screen, "merge-screen-" + name); }

    // The recorder stand-in: the six events of a card recording as the application posts them.
    void recordCard(const fs::path& clip, std::int64_t assetID, bool takeShots = false) {
        auto& center = platform::NotificationCenter::defaultCenter();
        // Filled in before the first event, because the screen may ask for the current recording
        // while it handles that event.
        outside->localCopy = clip.string();
        outside->assetID = assetID;
        outside->recording = true;
        center.post(NotificationName::recordingDidBegin.text());
        // Each stage is awaited before the next event goes out; otherwise a later text could
        // replace this one before it was seen.
        ASSERT_TRUE(waitUntil([&] { return boxText() == "Preparing the file.."; })) << boxText().toStdString();
        EXPECT_TRUE(screen->isProcessing());
        if (takeShots) shot("2-preparing");
        center.post(NotificationName::uploadProgress, 0.5);
        ASSERT_TRUE(waitUntil([&] { return boxText() == "Uploading your video..."; }));
        // Upload progress is posted as a fraction and shown unchanged, while the processing status
        // below is a percentage: 60 is shown as 0.6.
        EXPECT_NEAR(screen->videoProcessingViewController()->progressLoader()->progress(), 0.5, 1e-9);
        if (takeShots) shot("3-uploading");
        // Lowered before the end is announced, so whoever asks in response already hears that no
        // recording is running.
        outside->recording = false;
        center.post(NotificationName::recordingDidEnd.text());
        center.post(NotificationName::processingVideoStatus,
                    status(AWSVideoConvertionStatus::processing, 60, "Processing your video"));
        ASSERT_TRUE(waitUntil([&] { return boxText() == "Processing your video"; }));
        EXPECT_NEAR(screen->videoProcessingViewController()->progressLoader()->progress(), 0.6, 1e-9);
        if (takeShots) shot("4-processing");
        center.post(NotificationName::processingVideoStatus, status(AWSVideoConvertionStatus::success, 100, "Ready"));
        ASSERT_TRUE(waitUntil([&] { return !screen->isProcessing(); }));
    }

    Tessakit::Localised savedTable;
    fs::path root = makeTempDir("ov-merge-screen");
    std::shared_ptr<Outside> outside = std::make_shared<Outside>();
    // Members are built in this order and destroyed in reverse: coreData refers to store and so
    // comes after it, and the screen is last so that it goes before everything it uses.
    platform::CoreDataDefault store{makeTempDir("ov-merge-store")};
    CoreDataManager coreData{store, 3600};
    std::unique_ptr<VideoTemplatesMergeViewController> screen;
};

} // namespace ov::test::mergescreen
