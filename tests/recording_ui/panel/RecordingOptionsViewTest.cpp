// The options panel, its tiles, level bar and upload strip, the indicator and the time badge as
// widgets on the offscreen platform, with fake services in place of the recording and upload
// managers. Pictures with OV_SCREENSHOTS=1.
#include "backend/User.h"
#include "capture/CameraPreviewView.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/Screenshots.h"
#include "platform/NotificationCenter.h"
#include "platform/x11/DesktopWatcher.h"
#include "recording_ui/AudioVisualisationView.h"
#include "recording_ui/RecordingIndicationView.h"
#include "recording_ui/RecordingOptionToggleView.h"
#include "recording_ui/RecordingOptionsScreen.h"
#include "recording_ui/RecordingOptionsView.h"
#include "recording_ui/TimerView.h"
#include "support/TestSupport.h"
#include "upload/UploadProgressView.h"

#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

void picture(QWidget& widget, const std::string& name) { saveScreenshot(widget, name); }

// The position is in the widget's own coordinates. The click travels through Qt's event handling,
// so a disabled widget ignores it, which calling the handler directly would not show.
void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }

void postAndWait(const std::string& name, std::any object = {}) {
    platform::NotificationCenter::defaultCenter().post(name, std::move(object));
    // Those observers run from the event loop and not inside post, so checks made without this
    // spin would still see the state before the notification.
    spinEventLoop(30ms); // the main-queue observers
}

// What the fake services were asked.
struct Calls {
    int starts = 0;
    int cancels = 0;
    int foldersOpened = 0;
    int previews = 0;
    int webPages = 0;
    int hides = 0;
    int cameraStarts = 0;
    int cameraStops = 0;
    int resizes = 0;
    std::vector<std::string> events;
    std::vector<bool> microphone;
    std::vector<QString> alerts;
    bool uploading = false;
    bool twoDisplays = false;
    // Kept apart from the recording flag: a recorder can still exist after its recording has
    // ended, and the panel treats the two differently.
    bool recorder = true;
    bool recording = false;
    bool uploadEnded = false; // the upload manager holds no current recording any more
    // What the next alert returns, set by a test before the click that raises it.
    int answer = platform::Alert::firstButtonReturn;
    // The recording the fake managers report. Tests drop the local copy or set the asset id to 0
    // to change what a success may open.
    RecordingOptionsServices::CurrentRecording current{
        .key = 1, .localCopy = "/movies/Orbel Video/a.mp4", .assetID = 7, .place = "/movies/Orbel Video/a.mp4"};
    // The same object is handed to the services, so setting a value here reaches the level bar as
    // a microphone level would.
    std::shared_ptr<Bindables<float>> levels = Bindables<float>::create();
    bool camera = true;
    std::function<void()> camerasChanged;                       // the panel's watch, while it lives
    bool joining = false;                                       // the recording's local join runs
    std::function<void(std::optional<std::string>)> joinWaiter; // told when it ends
    std::string previewed;                                      // the local copy the preview was opened on

    // Whole names are compared, so an event counts only under its exact spelling.
    int count(const std::string& event) const {
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }
};

// Each lambda that uses the record holds the shared pointer by value, so the record outlives the
// test's own reference for as long as a panel keeps its services. The flags are read at the time
// of the call, which lets a test change them after the panel has been built.
RecordingOptionsServices fakeServices(const std::shared_ptr<Calls>& calls) {
    RecordingOptionsServices s;
    s.isUploading = [calls] { return calls->uploading; };
    s.hasMultipleScreens = [calls] { return calls->twoDisplays; };
    s.startRecording = [calls] { ++calls->starts; };
    s.hasRecorder = [calls] { return calls->recorder; };
    s.isRecordingInProgress = [calls] { return calls->recording; };
    // Returns a copy, or nothing once the upload has ended, so the panel has to rely on what it
    // saw earlier.
    s.currentRecording = [calls] { return calls->uploadEnded ? std::nullopt : std::optional(calls->current); };
    s.cancelUploadKeepingFiles = [calls] { ++calls->cancels; };
    s.openRecordingsFolder = [calls] { ++calls->foldersOpened; };
    s.showPreview = [calls](const std::string& localCopy, std::int64_t) {
        ++calls->previews;
        calls->previewed = localCopy;
    };
    s.awaitLocalCopy = [calls](const RecordingOptionsServices::CurrentRecording&,
                               std::function<void(std::optional<std::string>)> done) {
        // False means that no join is running and the callback is dropped. True means that the
        // result comes later, when the test calls the stored waiter.
        if (!calls->joining) return false;
        calls->joinWaiter = std::move(done);
        return true;
    };
    s.openWebPage = [calls](std::int64_t) { ++calls->webPages; };
    s.isMainWindowVisible = [] { return true; };
    s.hideMainWindow = [calls] { ++calls->hides; };
    s.resizeMainWindow = [calls] { ++calls->resizes; };
    s.runAlert = [calls](platform::Alert& alert) {
        // Both texts are kept in one string, headline first, so a test can check the start for the
        // message and the rest for the path. The answer is returned at once and no dialog blocks
        // the test.
        calls->alerts.push_back(alert.messageText + "\n" + alert.informativeText);
        return calls->answer;
    };
    s.setMicrophonePreview = [calls](bool on) { calls->microphone.push_back(on); };
    s.stopCameraPreview = [calls] { ++calls->cameraStops; };
    s.attachCameraPreview = [calls](CameraPreviewView* view) {
        // A null view is not counted as a start of the camera.
        if (view) ++calls->cameraStarts;
    };
    s.track = [calls](std::string_view event) { calls->events.emplace_back(event); };
    s.levels = calls->levels;
    s.hasCamera = [calls] { return calls->camera; };
    s.watchCameras = [calls](std::function<void()> changed) -> std::shared_ptr<void> {
        // Kept so that a test can announce a plugged or unplugged camera itself, by changing the
        // camera flag and then calling this.
        calls->camerasChanged = std::move(changed);
        // The caller holds the watch as an opaque pointer; any non-null one will do here.
        return std::make_shared<int>(0);
    };
    return s;
}

// Runs the real panel and its hosting screen against the fakes above. A test sets preferences and
// flags, builds the screen with makeHome, then acts by clicks or notifications and reads the
// result from the widgets, the preferences and the record of calls.
class RecordingOptionsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The ownership and the preferences are process-wide and survive a test. Without these
        // resets a recording begun in one test, or a tile switched there, would decide the outcome
        // of the next.
        RecordingOwnership::shared().reset();
        auto& prefs = PreferenceManager::shared();
        prefs.recordingPreferences = RecordingPreferences{};
        // The starting point the tests count on: screen and microphone on, camera off, full
        // screen. Start is therefore enabled until a test switches both sources off.
        prefs.recordingPreferences.isScreenRecordingEnabled = true;
        prefs.recordingPreferences.isCamEnabled = false;
        prefs.recordingPreferences.micEnabled = true;
        prefs.recordingPreferences.screenRecordingMode = ScreenRecordingMode::fullScreen;
        prefs.advancedPreferences.showWebcamPreview = false;
        prefs.advancedPreferences.makeFullScreenDefaultRecording = false;
    }

    // The shown panel (inside the screen that hosts it, at its size in the home screen).
    std::unique_ptr<RecordingOptionsScreen> makeHome() {
        auto home = std::make_unique<RecordingOptionsScreen>(fakeServices(calls));
        home->resize(420, 393);
        home->show();
        return home;
    }

    // GoogleTest builds a new fixture object for every test, so the counters start at zero each
    // time.
    std::shared_ptr<Calls> calls = std::make_shared<Calls>();
};

// Without a camera the camera tile is off and disabled and its tooltip says why, while the
// user's stored "camera on" stays; a camera connected later is offered at once with that choice,
// and the next opening of the panel looks again. Unplugging the camera never loses the choice.
TEST_F(RecordingOptionsViewTest, TheCameraTileIsOfferedOnlyWhileACameraIsConnected) {
    calls->camera = false;
    PreferenceManager::shared().recordingPreferences.isCamEnabled = true;
    // With the other two sources off, the start button depends on the camera alone.
    PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled = false;
    PreferenceManager::shared().recordingPreferences.micEnabled = false;
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    auto* tile = panel->webcamToggleView();
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_FALSE(tile->isSelected());
    EXPECT_EQ(tile->toolTip(), "No camera is connected");
    EXPECT_TRUE(PreferenceManager::shared().recordingPreferences.isCamEnabled) << "the stored choice is kept";
    EXPECT_FALSE(panel->startRecordingButton()->isEnabled()) << "a missing camera records nothing";
    picture(*home, "panel-no-camera");
    click(tile);
    EXPECT_FALSE(tile->isSelected()) << "a click on the disabled tile does nothing";
    EXPECT_TRUE(PreferenceManager::shared().recordingPreferences.isCamEnabled);

    // Plugged in: offered with the stored choice, used again.
    calls->camera = true;
    // Calling an empty std::function throws, so the test stops here if the panel registered no
    // watch.
    ASSERT_TRUE(calls->camerasChanged);
    calls->camerasChanged();
    EXPECT_TRUE(tile->isEnabled());
    EXPECT_TRUE(tile->toolTip().isEmpty());
    EXPECT_TRUE(tile->isSelected());
    EXPECT_TRUE(panel->startRecordingButton()->isEnabled());
    // Off and on again by hand: once a camera is there, a click writes the preference, unlike the
    // click on the disabled tile above.
    click(tile);
    EXPECT_FALSE(tile->isSelected());
    EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isCamEnabled) << "the user's own choice is stored";
    click(tile);
    EXPECT_TRUE(PreferenceManager::shared().recordingPreferences.isCamEnabled);
    // Switches the microphone on, so that the start button has another source to rely on when the
    // camera goes away below.
    click(panel->micToggleView());

    // Unplugged while the panel was away: the next opening shows it off, the choice stays.
    home->hide();
    // The watch is deliberately not told of this change: the tile can only turn off because
    // showing the panel asks for the camera again.
    calls->camera = false;
    home->show();
    EXPECT_FALSE(tile->isEnabled());
    EXPECT_FALSE(tile->isSelected());
    EXPECT_TRUE(PreferenceManager::shared().recordingPreferences.isCamEnabled);
    EXPECT_TRUE(panel->startRecordingButton()->isEnabled()) << "the microphone still records";
    calls->camera = true;
    // This time the panel stays in view, and the watch alone has to bring the tile back, selected
    // from the stored choice.
    calls->camerasChanged();
    EXPECT_TRUE(tile->isSelected());
}

// The store gives a finished recording's row id to the next recording once the row is gone: the
// panels must still see two recordings (else the panel that owned the first keeps the second, and
// a template card recorded after a recording of the home screen never gets its clip).
TEST(RecordingKeyTest, RecordingsWithTheSameRowIdAreTwoRecordings) {
    // Both configurations share row id 1 and differ in the directory alone, so a key made from the
    // id only would make them equal.
    platform::RecordConfiguration first;
    first.objectID = 1;
    first.fileDirectory = "file:///home/u/.local/share/Orbel Video/5F0C8A8E-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
    platform::RecordConfiguration second = first;
    second.fileDirectory = "file:///home/u/.local/share/Orbel Video/9D3E7B21-6C5A-4F48-9B1E-7C2D3A4B5C6D";
    EXPECT_NE(RecordingOptionsServices::recordingKey(first), RecordingOptionsServices::recordingKey(second));
    // The key must also be stable: two calls for one recording have to agree, or the panel would
    // take each notification for a new recording.
    EXPECT_EQ(RecordingOptionsServices::recordingKey(first), RecordingOptionsServices::recordingKey(first));
    // The opposite case, same directory and another id, so a key made from the directory only
    // would fail too.
    platform::RecordConfiguration other = first;
    other.objectID = 2;
    EXPECT_NE(RecordingOptionsServices::recordingKey(first), RecordingOptionsServices::recordingKey(other));
}

TEST_F(RecordingOptionsViewTest, TilesEditThePreferencesAndStartFollowsThem) {
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    picture(*home, "panel-screen-and-microphone");
    EXPECT_TRUE(panel->startRecordingButton()->isEnabled());
    EXPECT_TRUE(panel->screenRecordingDropDownView()->isEnabled());
    // The drop-down shows the mode's name in capitals, while the model's item is called "Full
    // screen".
    EXPECT_EQ(panel->screenRecordingDropDownView()->selectedLabel()->text(), "FULL SCREEN");

    // The sources are switched one at a time, from screen and microphone down to none, then to the
    // camera alone and finally to all three, with the start button checked at the steps where it
    // could change.
    click(panel->screenRecordingToggleView());
    EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isScreenRecordingEnabled);
    EXPECT_FALSE(panel->screenRecordingDropDownView()->isEnabled()) << "no screen, no screen mode";
    EXPECT_TRUE(panel->startRecordingButton()->isEnabled());
    click(panel->micToggleView());
    EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.micEnabled);
    // The last call is what counts, since the panel may already have switched the preview on when
    // it was shown.
    EXPECT_EQ(calls->microphone.back(), false) << "the level preview stops with the microphone";
    EXPECT_FALSE(panel->startRecordingButton()->isEnabled()) << "nothing to record";
    picture(*home, "panel-no-source");
    click(panel->webcamToggleView());
    EXPECT_TRUE(PreferenceManager::shared().recordingPreferences.isCamEnabled);
    EXPECT_TRUE(panel->startRecordingButton()->isEnabled());
    picture(*home, "panel-camera-only");
    click(panel->screenRecordingToggleView());
    click(panel->micToggleView());
    EXPECT_EQ(calls->microphone.back(), true);
    picture(*home, "panel-all-sources");
    // Screen and microphone were each switched off once and on once, and the camera was switched
    // on once, so a count above 1 would mean an event sent twice for one click. The names are
    // compared as sent, and the two screen events differ in more than their last word.
    EXPECT_EQ(calls->count("macOS_ScreenRecording_Disabled"), 1);
    EXPECT_EQ(calls->count("macOS_ScreenRecoding_Enabled"), 1);
    EXPECT_EQ(calls->count("macOS_WebCam_Recording_Enabled"), 1);
    EXPECT_EQ(calls->count("macOS_MicRecording_Disabled"), 1);
    EXPECT_EQ(calls->count("macOS_MicRecording_Enabled"), 1);

    // The stored choices were saved.
    PreferenceManager::shared().waitForPendingSaves();
    PreferenceManager::shared().reload();
    const auto& stored = PreferenceManager::shared().recordingPreferences;
    EXPECT_TRUE(stored.isScreenRecordingEnabled && stored.isCamEnabled && stored.micEnabled);
}

TEST_F(RecordingOptionsViewTest, TileLooksFollowItsSelectionAndKeepOneLevelBar) {
    auto home = makeHome();
    auto* tile = home->recordingOptionsView()->micToggleView();
    auto* bar = home->recordingOptionsView()->audioVisualisationView();
    ASSERT_TRUE(tile->isSelected());
    EXPECT_EQ(tile->borderColor(), QColor(0x34, 0xB3, 0x6A));
    EXPECT_EQ(tile->borderWidth(), 1.5);
    // The bar belongs to the tile only while the tile is selected; deselecting below takes it out
    // again.
    EXPECT_EQ(bar->parentWidget(), tile);
    EXPECT_EQ(bar->geometry().size(), QSize(4, 30));
    EXPECT_LT(bar->geometry().right(), tile->width() / 2) << "left of the centre line";
    // Selecting a selected tile must change nothing: a second bar added here would show up as a
    // second child.
    tile->setIsSelected(true);
    EXPECT_EQ(tile->findChildren<AudioVisualisationView*>().size(), 1u);
    tile->setIsSelected(false);
    // The bar is taken out but not destroyed, since the same object is used again with the next
    // selection.
    EXPECT_EQ(bar->parentWidget(), nullptr);
    EXPECT_EQ(tile->borderWidth(), 1);
    EXPECT_FALSE(tile->selectedBackground());
    EXPECT_FALSE(tile->image().isNull()) << "no unselected image: the picture stays";
    tile->setIsSelected(true);
}

TEST_F(RecordingOptionsViewTest, LevelBarFollowsTheMicrophoneOnePerLevel) {
    auto home = makeHome();
    auto* bar = home->recordingOptionsView()->audioVisualisationView();
    EXPECT_FALSE(bar->lastStep()) << "only the track before the first level";
    // The value arrives through the event loop, so the step is awaited. 0.66 is rounded to 0.7,
    // the lowest step drawn in the high colour.
    calls->levels->setValue(0.66f);
    ASSERT_TRUE(waitUntil([&] { return bar->lastStep().has_value(); }, 2s));
    EXPECT_DOUBLE_EQ(bar->lastStep()->level, 0.7);
    // The step is known before the bar has reached it: the fill moves there over time, so the
    // fraction is awaited separately, with a tolerance for floating point.
    EXPECT_TRUE(waitUntil([&] { return std::abs(bar->filledFraction() - 0.7) < 1e-9; }, 2s));
    EXPECT_EQ(bar->fillColor(), bar->highIntensityColor);
    picture(*home->recordingOptionsView()->micToggleView(), "tile-microphone-level-high");
    // A falling level has to bring back the low colour as well, not only shorten the bar.
    calls->levels->setValue(0.3f);
    EXPECT_TRUE(waitUntil([&] { return std::abs(bar->filledFraction() - 0.3) < 1e-9; }, 2s));
    EXPECT_EQ(bar->fillColor(), bar->lowIntensityColor);
    picture(*home->recordingOptionsView()->micToggleView(), "tile-microphone-level-low");
}

TEST_F(RecordingOptionsViewTest, StartGoesToTheRecordingManagerOrTheChooser) {
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    // One display and a delegate: the click starts at once, without the chooser.
    click(panel->startRecordingButton());
    EXPECT_EQ(calls->starts, 1);
    EXPECT_EQ(calls->count("macOS_Start_Recording"), 1);

    // A panel nobody shows (no delegate) records nothing.
    RecordingOptionsView hidden(fakeServices(calls));
    hidden.setupView();
    hidden.startRecordingButtonClicked();
    EXPECT_EQ(calls->starts, 1);
}

TEST_F(RecordingOptionsViewTest, StartWhileUploadingOnlyShowsTheAlertWhoseOpenFolderCancelsTheUploadKeepingTheFiles) {
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    calls->uploading = true;
    // The three answers in order: the first leaves the upload alone, the second cancels it, and
    // the third cancels it and opens the folder. Both cancelling answers post one notification.
    const struct {
        int answer;
        int cancels, folders, cancelledPosts;
    } cases[] = {{platform::Alert::firstButtonReturn, 0, 0, 0},
                 {platform::Alert::secondButtonReturn, 1, 0, 1},
                 {platform::Alert::thirdButtonReturn, 1, 1, 1}};
    for (const auto& c : cases) {
        *calls = Calls{};
        // The reset above replaced the contents of the record, not the record itself, so the
        // panel's services still point to it. It also cleared this flag, which must be set again
        // or the click would start a recording.
        calls->uploading = true;
        calls->answer = c.answer;
        int cancelled = 0;
        // An observer on the posting queue runs inside post, so the count is complete as soon as
        // the click returns, with no need to spin the event loop.
        auto token = platform::NotificationCenter::defaultCenter().addObserver(NotificationName::uploadCancelled.text(),
                                                                               platform::ObserverQueue::posting,
                                                                               [&](const auto&) { ++cancelled; });
        click(panel->startRecordingButton());
        // The observer holds a reference to a counter that ends with this pass of the loop, so it
        // must be gone before then.
        platform::NotificationCenter::defaultCenter().removeObserver(token);
        // The text checks below read the first alert, so the test stops here if there is none.
        ASSERT_EQ(calls->alerts.size(), 1u);
        EXPECT_TRUE(calls->alerts[0].startsWith("We are still uploading and processing your video."));
        EXPECT_TRUE(calls->alerts[0].contains("/movies/Orbel Video/a.mp4")) << "the real place of the recording";
        EXPECT_EQ(calls->starts, 0);
        EXPECT_EQ(calls->count("macOS_Start_Recording"), 0);
        EXPECT_EQ(calls->cancels, c.cancels) << c.answer;
        EXPECT_EQ(calls->foldersOpened, c.folders) << c.answer;
        EXPECT_EQ(cancelled, c.cancelledPosts) << c.answer;
    }
}

TEST_F(RecordingOptionsViewTest, TheRecordingsLifeShowsInTheStartButtonAndTheUploadStrip) {
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    auto* strip = panel->uploadProgressView();
    click(panel->startRecordingButton());
    // The flag is changed before the notification is posted, so a panel that asks on receiving it
    // gets an answer that agrees with the notification.
    calls->recording = true;
    postAndWait(NotificationName::recordingDidBegin.text());
    EXPECT_FALSE(panel->startRecordingButton()->isEnabled());
    ASSERT_NE(home->recordingIndicationView(), nullptr);
    EXPECT_TRUE(home->recordingIndicationView()->isVisible());
    picture(*home, "indicator-recording");
    // Upload progress is a fraction from 0 to 1, while a processing status carries whole percents,
    // such as the 60 further down.
    postAndWait(NotificationName::uploadProgress.text(), 0.3);
    EXPECT_EQ(panel->uploadProgressViewHeight(), 0) << "no progress while recording";

    calls->recording = false;
    postAndWait(NotificationName::recordingDidEnd.text());
    EXPECT_TRUE(panel->startRecordingButton()->isEnabled());
    EXPECT_FALSE(home->recordingIndicationView()->isVisible());
    EXPECT_EQ(panel->uploadProgressViewHeight(), 0) << "the recorder is still there: the strip is left alone";
    // 0.427 is 42.7 percent: the label cuts it to "42%", while the bar below is expected at 0.427
    // of its container.
    postAndWait(NotificationName::uploadProgress.text(), 0.427);
    EXPECT_EQ(panel->uploadProgressViewHeight(), UploadProgressView::expandedHeight);
    EXPECT_EQ(strip->percentageLabel()->text(), "42%");
    EXPECT_EQ(strip->statusLabel()->text(), "Your video is being uploaded");
    // The bar moves to its new width over time, so the test waits until it is within half a pixel.
    EXPECT_TRUE(waitUntil(
        [&] { return std::abs(strip->tintedWidth() - strip->progressBarContainer().width() * 0.427) < 0.5; }, 2s));
    picture(*home, "panel-upload-42");

    postAndWait(NotificationName::uploadError.text(), OVError("lost", ErrorType::noNetwork, -1009));
    EXPECT_TRUE(strip->isErrorInfoVisible);
    EXPECT_TRUE(strip->errorContainerView()->isVisible());
    EXPECT_FALSE(strip->progressContainerView()->isVisible());
    picture(*home, "panel-upload-failed");
    // An upload can go on after a failure, so the next progress update has to swap the two
    // containers back without further help.
    postAndWait(NotificationName::uploadProgress.text(), 0.5);
    EXPECT_FALSE(strip->errorContainerView()->isVisible()) << "a progress update hides the failure again";
    EXPECT_TRUE(strip->progressContainerView()->isVisible());

    auto status = AWSVideoProcessingStatus{};
    status.status = AWSVideoConvertionStatus::converting;
    status.processingMessage = "Processing video";
    status.percentage = 60;
    // Processing reuses the strip of the upload: the status brings its own text and percentage and
    // replaces what the upload had shown. It opens nothing yet.
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    EXPECT_EQ(strip->statusLabel()->text(), "Processing video");
    EXPECT_EQ(strip->percentageLabel()->text(), "60%");
    EXPECT_EQ(calls->previews, 0);
    // Its upload has ended by the time the success reaches the panel: the recording seen last counts.
    calls->uploadEnded = true;
    status.status = AWSVideoConvertionStatus::success;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    // The recording has both a local copy and asset 7. The copy wins, so the preview opens, the
    // web page does not, and the main window is hidden once.
    EXPECT_EQ(calls->previews, 1);
    EXPECT_EQ(calls->webPages, 0);
    EXPECT_EQ(calls->hides, 1);
    EXPECT_EQ(panel->uploadProgressViewHeight(), 0) << "closed once processed";
    EXPECT_EQ(calls->count("macOS_PreviewWindow_Opened"), 1);
    // That event belongs to template recordings, and this one came from the shown panel.
    EXPECT_EQ(calls->count("macOS_Recording_Success_VideoFlows"), 0);
}

TEST_F(RecordingOptionsViewTest, ASecondPanelNeitherOpensThePreviewAgainNorShowsTheProgress) {
    auto home = makeHome();
    // A record of its own, so that anything the second panel does can be told from what the first
    // does.
    auto otherCalls = std::make_shared<Calls>();
    RecordingOptionsView other(fakeServices(otherCalls)); // the template flow's, never shown
    other.setupView();
    // The press arms the first panel. Both panels then receive the same notifications through the
    // shared centre, and ownership is what keeps the second one still.
    click(home->recordingOptionsView()->startRecordingButton());
    postAndWait(NotificationName::recordingDidBegin.text());
    postAndWait(NotificationName::recordingDidEnd.text());
    auto status = AWSVideoProcessingStatus{};
    status.status = AWSVideoConvertionStatus::success;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    EXPECT_EQ(calls->previews, 1);
    // One sum for the three counters is enough, as none of them can go below zero.
    EXPECT_EQ(otherCalls->previews + otherCalls->webPages + otherCalls->hides, 0);
    // An upload error carries no panel with it either, so it too must be ignored by a panel that
    // does not own the recording.
    postAndWait(NotificationName::uploadError.text(), OVError("lost", ErrorType::general, 1));
    EXPECT_FALSE(other.uploadProgressView()->isErrorInfoVisible);
}

TEST_F(RecordingOptionsViewTest, ATemplateRecordingIsForwardedByTheTemplatePanelOnly) {
    // Marks the recording as a template's. No start button is pressed in this test, so this flag
    // alone makes the template panel the candidate and the shown one not.
    PreferenceManager::shared().recordingPreferences.isFromVideoFlow = true;
    auto home = makeHome();
    // Shares the record with the shown panel, so the counts below are totals for both: a success
    // event sent by each of them would give 2.
    RecordingOptionsView flow(fakeServices(calls));
    flow.setupView();
    int begun = 0, completed = 0, processing = 0, homeProcessing = 0;
    std::pair<std::int64_t, std::optional<std::string>> completion;
    flow.videoUploadDidBeginBindable->observer = [&](const auto&) { ++begun; };
    flow.videoProcessingBindable->observer = [&](const auto&) { ++processing; };
    flow.videoProcessCompleteBindable->observer = [&](const auto& value) {
        ++completed;
        completion = value;
    };
    // Watches the shown panel too, to prove that it forwards nothing from a recording it does not
    // own.
    home->recordingOptionsView()->videoProcessingBindable->observer = [&](const auto&) { ++homeProcessing; };
    // With asset 0 and no local copy there is nothing an ordinary recording could open. The
    // completion must be forwarded all the same, with exactly these values.
    calls->current.assetID = 0;
    calls->current.localCopy.reset();
    postAndWait(NotificationName::recordingDidBegin.text());
    auto status = AWSVideoProcessingStatus{};
    status.status = AWSVideoConvertionStatus::processing;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    EXPECT_EQ(calls->count("macOS_Recording_Success_VideoFlows"), 0) << "not with every status";
    status.status = AWSVideoConvertionStatus::success;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    EXPECT_EQ(begun, 1);
    // Both statuses are forwarded, the success included; the completion follows only from the
    // second.
    EXPECT_EQ(processing, 2);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(completion.first, 0);
    EXPECT_FALSE(completion.second);
    EXPECT_EQ(homeProcessing, 0);
    EXPECT_EQ(calls->count("macOS_Recording_Success_VideoFlows"), 1);
    EXPECT_EQ(calls->previews + calls->webPages, 0);
    // The preferences are shared by the whole process, so the flag is taken back for code that
    // runs after this test.
    PreferenceManager::shared().recordingPreferences.isFromVideoFlow = false;
}

TEST_F(RecordingOptionsViewTest, ProcessedWithoutLocalCopyOpensTheWebPageButNeverForAssetZero) {
    auto home = makeHome();
    // Without a local copy the web page is the only thing left to open, and asset 7 gives it an
    // address.
    calls->current.localCopy.reset();
    click(home->recordingOptionsView()->startRecordingButton());
    postAndWait(NotificationName::recordingDidBegin.text());
    auto status = AWSVideoProcessingStatus{};
    status.status = AWSVideoConvertionStatus::success;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    EXPECT_EQ(calls->webPages, 1);
    EXPECT_EQ(calls->count("macOS_PreviewPage_Opened"), 1);
    calls->current.assetID = 0;
    // The same success again, now with asset 0. The count must stay at 1, so this second status
    // opened no page.
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    EXPECT_EQ(calls->webPages, 1);
}

// A long recording can finish processing before its local join: the strip says the preview is
// being prepared, and the preview opens on the copy once the join ends; the web page only when
// the join fails or takes longer than the limit (a late copy then changes nothing).
TEST_F(RecordingOptionsViewTest, ProcessedBeforeTheLocalJoinWaitsForItThenOpensThePreview) {
    struct Case {
        const char* name;
        // The outer optional says whether the join ends in time, the inner one whether it yields a
        // copy. In the cases below an empty optional string therefore sets the outer value and
        // means a failed join, while nullopt leaves the outer one unset and means the limit runs
        // out.
        std::optional<std::optional<std::string>> joinEnds; // with the copy, or none; unset: never in time
        int previews;
        int webPages;
    };
    const Case cases[] = {
        {"the join ends with the copy", std::optional<std::string>("/movies/Orbel Video/long.mp4"), 1, 0},
        {"the join fails", std::optional<std::string>(), 0, 1},
        {"the join takes too long", std::nullopt, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, not for each case, so the ownership is reset and the
        // record replaced here. Otherwise the counts and the owner of one case would carry over
        // into the next.
        RecordingOwnership::shared().reset();
        calls = std::make_shared<Calls>();
        calls->current.localCopy.reset();
        calls->joining = true;
        auto services = fakeServices(calls);
        // Short enough for the timeout case to run quickly, yet well above the 30 ms that
        // postAndWait spins, so that the limit has not run out when the test checks that nothing
        // has opened.
        services.localCopyWaitLimit = 400ms;
        RecordingOptionsScreen home(services);
        home.resize(420, 393);
        home.show();
        auto* panel = home.recordingOptionsView();
        click(panel->startRecordingButton());
        postAndWait(NotificationName::recordingDidBegin.text());
        postAndWait(NotificationName::recordingDidEnd.text());
        auto status = AWSVideoProcessingStatus{};
        status.status = AWSVideoConvertionStatus::success;
        status.processingMessage = "Ready";
        status.percentage = 100;
        // The upload is over before the success arrives, so the panel has to wait for the copy of
        // the recording it saw earlier.
        calls->uploadEnded = true;
        postAndWait(NotificationName::processingVideoStatus.text(), status);
        EXPECT_EQ(calls->previews + calls->webPages, 0) << "nothing opens while the join runs";
        // The panel must have asked for the copy. Calling an empty waiter below would throw.
        ASSERT_TRUE(calls->joinWaiter);
        EXPECT_EQ(panel->uploadProgressViewHeight(), UploadProgressView::expandedHeight);
        EXPECT_EQ(panel->uploadProgressView()->statusLabel()->text(), "Preparing the preview...");
        picture(home, "panel-preparing-preview");
        if (c.joinEnds) {
            // The first dereference takes the outer optional off, and the waiter gets the inner
            // one: the copy's path, or nothing for a failed join.
            calls->joinWaiter(*c.joinEnds);
        } else {
            // Longer than the 400 ms limit, so the web page has already been opened when the late
            // copy is delivered.
            spinEventLoop(600ms);
            calls->joinWaiter("/movies/Orbel Video/late.mp4"); // too late: changes nothing
        }
        // Gives work that the waiter has queued on the event loop time to run before the counts
        // are read.
        spinEventLoop(30ms);
        EXPECT_EQ(calls->previews, c.previews);
        EXPECT_EQ(calls->webPages, c.webPages);
        if (c.previews) {
            // The path is checked as well as the count, because the preview must open on the copy
            // that the join delivered; the recording itself had none.
            EXPECT_EQ(calls->previewed, "/movies/Orbel Video/long.mp4");
        }
        EXPECT_EQ(panel->uploadProgressViewHeight(), 0) << "closed once opened";
    }
}

TEST_F(RecordingOptionsViewTest, SpeedLineAndScreenModes) {
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    // Nothing measured yet: nothing said about the speed.
    EXPECT_EQ(panel->internetSpeed(), InternetSpeed::unmeasured);
    EXPECT_TRUE(panel->internetSpeedLabel()->text().isEmpty()) << panel->internetSpeedLabel()->text().toStdString();
    // Found by its object name, so the name set in the panel has to stay the same.
    EXPECT_FALSE(panel->findChild<QWidget*>("internetSpeedIndication")->isVisible());
    panel->updateInternetSpeed(InternetSpeed::none);
    EXPECT_TRUE(panel->internetSpeedLabel()->text().contains("You have no internet connection"));
    picture(*home, "panel-no-connection");
    // Just above 10, the highest value still ranked good. The result does not have to be there
    // when the call returns, so it is awaited, unlike the direct update above.
    panel->showMeasuredSpeed(10.1);
    EXPECT_TRUE(waitUntil([&] { return panel->internetSpeed() == InternetSpeed::fast; }, 2s));
    EXPECT_TRUE(panel->internetSpeedLabel()->text().contains("fast"));
    EXPECT_TRUE(panel->findChild<QWidget*>("internetSpeedIndication")->isVisible());

    auto items = RecordingOptionsModel::screenModeItems(false);
    // Choosing an item has four effects, checked one by one: the stored preference, the panel's
    // current mode, the label in capitals and one tracking event.
    panel->selectScreenRecordingMode(items[2]);
    EXPECT_EQ(PreferenceManager::shared().recordingPreferences.screenRecordingMode, ScreenRecordingMode::customSize);
    EXPECT_EQ(panel->currentRecordingMode, ScreenRecordingMode::customSize);
    EXPECT_EQ(panel->screenRecordingDropDownView()->selectedLabel()->text(), "CUSTOM SIZE");
    EXPECT_EQ(calls->count("macOS_CustomSize_ScreenRecordingOption"), 1);
    picture(*home, "panel-custom-size");
    // Switches back, so the stored mode is seen to follow a second choice and not just the first.
    panel->selectScreenRecordingMode(items[0]);
    EXPECT_EQ(PreferenceManager::shared().recordingPreferences.screenRecordingMode, ScreenRecordingMode::fullScreen);
}

TEST_F(RecordingOptionsViewTest, ADesktopWithoutCompositorIsToldOnceAndStartStillRecords) {
    auto& desktop = platform::DesktopWatcher::shared();
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    // isVisibleTo asks whether the label would show with its panel, so the answer does not depend
    // on the panel's own window.
    EXPECT_FALSE(panel->compositorNoticeLabel()->isVisibleTo(panel)) << "nothing to say while a compositor runs";

    desktop.simulateCompositor(false);
    // The watcher is shared by the process. The guard restores it even when an ASSERT leaves the
    // test early, and as it is declared after the screen it runs while that still exists.
    const auto restore = qScopeGuard([&] { desktop.simulateCompositor(true); });
    ASSERT_TRUE(panel->compositorNoticeLabel()->isVisibleTo(panel)) << "the compositor went while the panel showed";
    EXPECT_TRUE(panel->compositorNoticeLabel()->text().contains("not dimmed"));
    // Between the speed line and the buttons, never over them.
    EXPECT_GT(panel->compositorNoticeLabel()->geometry().top(), panel->internetSpeedLabel()->geometry().bottom());
    picture(*home, "panel-without-compositor");
    click(panel->startRecordingButton());
    EXPECT_EQ(calls->starts, 1) << "the note never stops a recording";

    // "Got it": gone, and not shown again, in this panel or the next.
    emit panel->compositorNoticeLabel()->linkActivated("dismiss");
    EXPECT_FALSE(panel->compositorNoticeLabel()->isVisibleTo(panel));
    // The compositor has to come back and go again, because it is the change that makes the note
    // appear. A dismissal that lasted only until the next change would fail here.
    desktop.simulateCompositor(true);
    desktop.simulateCompositor(false);
    EXPECT_FALSE(panel->compositorNoticeLabel()->isVisibleTo(panel));
    // A second screen built while no compositor runs: the dismissal has to hold beyond the panel
    // in which it was made.
    auto next = makeHome();
    EXPECT_FALSE(next->recordingOptionsView()->compositorNoticeLabel()->isVisibleTo(next->recordingOptionsView()));
}

// While the upload strip shows (uploading, then "Processing"), the panel's parts move down: the
// note on the missing compositor then gives way rather than lie under the Start Recording button,
// and comes back when the strip closes.
TEST_F(RecordingOptionsViewTest, TheCompositorNoteNeverLiesUnderTheStartButton) {
    auto& desktop = platform::DesktopWatcher::shared();
    auto home = makeHome();
    auto* panel = home->recordingOptionsView();
    desktop.simulateCompositor(false);
    const auto restore = qScopeGuard([&] { desktop.simulateCompositor(true); });
    auto* note = panel->compositorNoticeLabel();
    // A hidden note counts as clear. A shown one must end above the start button, be tall enough
    // for its text wrapped at its width, and begin below the speed line. The height check matters
    // because a note squeezed into too little room would pass the other two with its text cut off.
    const auto clear = [&] {
        if (!note->isVisibleTo(panel)) return true;
        const QRect shown = note->geometry();
        return shown.bottom() < panel->startRecordingButton()->geometry().top() &&
               note->heightForWidth(shown.width()) <= shown.height() &&
               shown.top() > panel->internetSpeedLabel()->geometry().bottom();
    };
    // The note must really show at this point; otherwise the next check would pass merely because
    // it is hidden.
    ASSERT_TRUE(note->isVisibleTo(panel));
    EXPECT_TRUE(clear());

    click(panel->startRecordingButton());
    calls->recording = true;
    postAndWait(NotificationName::recordingDidBegin.text());
    calls->recording = false;
    postAndWait(NotificationName::recordingDidEnd.text());
    // 1.0 is a finished upload, after which the processing status keeps the strip open.
    postAndWait(NotificationName::uploadProgress.text(), 1.0);
    auto status = AWSVideoProcessingStatus{};
    status.status = AWSVideoConvertionStatus::converting;
    status.processingMessage = "Processing video";
    status.percentage = 60;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    // Only an expanded strip moves the parts down, so without it the next check would prove
    // nothing.
    ASSERT_EQ(panel->uploadProgressViewHeight(), UploadProgressView::expandedHeight);
    EXPECT_TRUE(clear()) << "the note at " << note->geometry().top() << "-" << note->geometry().bottom()
                         << ", the button from " << panel->startRecordingButton()->geometry().top();
    picture(*home, "panel-processing-without-compositor");

    // Success with a local copy opens the preview and closes the strip, which gives the note its
    // room back.
    calls->uploadEnded = true;
    status.status = AWSVideoConvertionStatus::success;
    postAndWait(NotificationName::processingVideoStatus.text(), status);
    ASSERT_EQ(panel->uploadProgressViewHeight(), 0);
    // Checked apart from its position, since a note that stayed hidden would count as clear.
    EXPECT_TRUE(note->isVisibleTo(panel)) << "the note is back once the strip has closed";
    EXPECT_TRUE(clear());
}

TEST_F(RecordingOptionsViewTest, FullScreenByDefaultReplacesAStoredMode) {
    // Both values are set before the screen is built, since the default is applied while the panel
    // is being set up.
    PreferenceManager::shared().recordingPreferences.screenRecordingMode = ScreenRecordingMode::window;
    PreferenceManager::shared().advancedPreferences.makeFullScreenDefaultRecording = true;
    auto home = makeHome();
    // The stored preference itself is overwritten, not only the label, so the former window mode
    // is gone afterwards.
    EXPECT_EQ(PreferenceManager::shared().recordingPreferences.screenRecordingMode, ScreenRecordingMode::fullScreen);
    EXPECT_EQ(home->recordingOptionsView()->screenRecordingDropDownView()->selectedLabel()->text(), "FULL SCREEN");
}

TEST_F(RecordingOptionsViewTest, RetryOfferRetriesOrGivesUpAndOpenFolderGivesUpThenOpens) {
    // The strip is used here without a panel, so its hooks are filled in by the test, and the
    // unique_ptr owns it because it has no parent.
    auto strip = std::unique_ptr<UploadProgressView>(platform::makeView<UploadProgressView>());
    strip->resize(372, 45);
    strip->showError();
    picture(*strip, "upload-strip-failed");
    int cancels = 0, folders = 0;
    std::vector<std::string> posted;
    std::vector<platform::ObserverToken> tokens;
    for (const auto& name : {NotificationName::retryCurrentUpload.text(), NotificationName::uploadCancelled.text()}) {
        // The name is captured by value because the loop variable ends with each pass, while the
        // observers live on until they are removed at the end of the test.
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, platform::ObserverQueue::posting, [&posted, name](const auto&) { posted.push_back(name); }));
    }
    int answer = 0;
    QString text;
    // The answer is captured by reference, so changing the variable decides what the next alert
    // returns without setting the hook again.
    strip->hooks.runAlert = [&](platform::Alert& alert) {
        text = alert.informativeText;
        return answer;
    };
    strip->hooks.cancelUpload = [&] { ++cancels; };
    strip->hooks.openFolder = [&] { ++folders; };
    strip->hooks.recordingPlace = [] { return std::string("/data/Orbel Video/1234"); };

    // The first button retries: one notification, no cancel. The alert's text must name the place
    // that the hook reports.
    answer = platform::Alert::firstButtonReturn;
    click(strip->retryButton());
    EXPECT_EQ(posted, std::vector<std::string>{NotificationName::retryCurrentUpload.text()});
    EXPECT_EQ(cancels, 0) << "a retry cancels nothing";
    EXPECT_TRUE(text.contains("/data/Orbel Video/1234"));
    answer = platform::Alert::thirdButtonReturn;
    // Called directly from here on, which raises the same alert as the click above.
    strip->retryButtonClicked();
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(cancels, 1) << "Open Folder gives the upload up before it opens the folder";
    // The retry from before plus one cancellation: opening the folder posts the same notification
    // as giving up.
    EXPECT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted.back(), NotificationName::uploadCancelled.text());
    // The second button gives up without opening anything, so cancels rises to 2 while folders
    // stays at 1.
    answer = platform::Alert::secondButtonReturn;
    strip->retryButtonClicked();
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(folders, 1);
    EXPECT_EQ(posted.back(), NotificationName::uploadCancelled.text());
    // The observers write to a local vector and must not outlive it.
    for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);

    strip->updateProgress(std::nullopt, false, 42);
    EXPECT_FALSE(strip->errorContainerView()->isVisible());
    // Exact and without waiting: with false as the second argument the width is in place when the
    // call returns.
    EXPECT_DOUBLE_EQ(strip->tintedWidth(), strip->progressBarContainer().width() * 0.42);
    picture(*strip, "upload-strip-42");
    strip->updateProgress(std::nullopt, false, 100);
    EXPECT_DOUBLE_EQ(strip->tintedWidth(), strip->progressBarContainer().width());
}

TEST_F(RecordingOptionsViewTest, IndicatorAndTimerFollowPauseAndTime) {
    bool paused = false;
    PreferenceManager::shared().recordingPreferences.isCamEnabled = true;
    auto indicator = std::unique_ptr<RecordingIndicationView>(platform::makeView<RecordingIndicationView>());
    // The indicator asks this hook for the state, so the test pauses by changing the local flag
    // and then posting the notification, which carries no value of its own.
    indicator->isPaused = [&] { return paused; };
    indicator->resize(420, 393);
    // Screen, camera and microphone are all on: two from SetUp and the camera from the line at the
    // start of this test.
    EXPECT_EQ(indicator->rows().size(), 3u);
    EXPECT_EQ(indicator->stackHeight(), 129);
    indicator->configure();
    // Lets anything the second configure has put on the event loop finish before the rows are
    // counted again.
    spinEventLoop(10ms);
    EXPECT_EQ(indicator->rows().size(), 3u) << "configure twice: one set of rows";
    EXPECT_TRUE(indicator->isBlinking());

    auto* timer = indicator->timerView();
    // The time reaches the timer inside the indicator by notification. 3661.5 seconds is one hour,
    // one minute and one second, with the half second cut off.
    postAndWait(NotificationName::timerUpdate.text(), 3661.5);
    EXPECT_EQ(timer->timerLabel()->text(), "01:01:01");
    EXPECT_TRUE(timer->isBlinking());
    picture(*indicator, "indicator-recording-with-time");

    paused = true;
    postAndWait(NotificationName::pauseOrResumeRecording.text());
    EXPECT_EQ(indicator->titleLabel()->text(), "Paused");
    EXPECT_EQ(indicator->pauseButton()->text(), "Resume");
    EXPECT_FALSE(indicator->isBlinking());
    EXPECT_EQ(indicator->recordingIndicator()->layer()->opacity, 0) << "the dot disappears";
    EXPECT_FALSE(timer->isBlinking()) << "the timer's dot holds still";
    // Pausing stops the blinking but keeps the time reached so far.
    EXPECT_EQ(timer->timerLabel()->text(), "01:01:01");
    picture(*indicator, "indicator-paused");
    paused = false;
    postAndWait(NotificationName::pauseOrResumeRecording.text());
    EXPECT_EQ(indicator->titleLabel()->text(), "Recording");
    EXPECT_EQ(indicator->pauseButton()->text(), "Pause");
    EXPECT_TRUE(indicator->isBlinking() && timer->isBlinking());

    std::vector<std::string> posted;
    // Stays unset unless a notification carries a bool, so a Finish button that posted no value
    // would not pass for one that posted false.
    std::optional<bool> stop;
    std::vector<platform::ObserverToken> tokens;
    for (const auto& name : {NotificationName::startStopRecording.text(), NotificationName::cancelRecording.text(),
                             NotificationName::pauseOrResumeRecording.text()}) {
        tokens.push_back(platform::NotificationCenter::defaultCenter().addObserver(
            name, platform::ObserverQueue::posting, [&, name](const platform::Notification& n) {
                posted.push_back(name);
                // objectAs gives a null pointer when the object is missing or of another type, so
                // notifications without a bool leave the value alone.
                if (const auto* value = n.objectAs<bool>()) stop = *value;
            }));
    }
    click(indicator->finishRecordingButton());
    click(indicator->cancelRecordingButton());
    click(indicator->pauseButton());
    for (auto token : tokens) platform::NotificationCenter::defaultCenter().removeObserver(token);
    // The whole vector is compared, which checks the order and also that no click posted more than
    // one of the watched notifications.
    EXPECT_EQ(posted, (std::vector<std::string>{NotificationName::startStopRecording.text(),
                                                NotificationName::cancelRecording.text(),
                                                NotificationName::pauseOrResumeRecording.text()}));
    EXPECT_EQ(stop, true) << "Finish asks to stop";
}

TEST_F(RecordingOptionsViewTest, TimerBadgeAndItsMicrophoneVariant) {
    auto timer = std::unique_ptr<TimerView>(platform::makeView<TimerView>());
    timer->isPaused = [] { return false; };
    timer->resize(120, 32);
    timer->show();
    EXPECT_EQ(timer->timerLabel()->text(), "00:00:00");
    EXPECT_TRUE(timer->testAttribute(Qt::WA_TransparentForMouseEvents)) << "clicks reach what lies beneath";
    // In a badge 32 high, 12 above and 12 below an 8 pixel dot centre it vertically.
    EXPECT_EQ(timer->indicationLayer()->geometry(), QRect(5, 12, 8, 8));
    postAndWait(NotificationName::timerUpdate.text(), 75.0);
    picture(*timer, "timer-badge");
    timer->applyMicrophoneOnlyVariant();
    // Centred as well, with 6 above and below the 20 pixel icon. It ends at 115, which leaves 5 of
    // the badge's 120 pixels on the right.
    EXPECT_EQ(timer->speakerImageView()->geometry(), QRect(95, 6, 20, 20));
    // 60 is the middle of the badge: the label has to move to the left to make room for the icon.
    EXPECT_LT(timer->timerLabel()->geometry().center().x(), 60);
    picture(*timer, "timer-badge-microphone");
}

TEST_F(RecordingOptionsViewTest, TheCameraTileShowsTheCameraWhileThePanelIsInView) {
    auto& prefs = PreferenceManager::shared();
    prefs.recordingPreferences.isCamEnabled = true;
    prefs.advancedPreferences.showWebcamPreview = true;
    // No recorder exists yet, which is the condition for the window to take the panel's size.
    calls->recorder = false;
    auto home = makeHome();
    auto* tile = home->recordingOptionsView()->webcamToggleView();
    // Coming into view: the camera starts in the tile, and the window takes the panel's size.
    EXPECT_EQ(calls->cameraStarts, 1) << "the tile must not stay black until the camera is toggled";
    // The camera view must sit in the tile itself. The cast makes both pointers the same type for
    // the comparison.
    EXPECT_EQ(tile->customView(), static_cast<QWidget*>(home->recordingOptionsView()->cameraPreviewView()));
    EXPECT_EQ(calls->resizes, 1);

    // Leaving it lets the camera go, unless a recording runs.
    home->hide();
    EXPECT_EQ(calls->cameraStops, 1);
    // The recording uses the same camera, so hiding the panel must not stop it. The count stays at
    // 1 across this second hide.
    calls->recording = true;
    home->show();
    home->hide();
    EXPECT_EQ(calls->cameraStops, 1) << "a recording keeps its camera";
    calls->recording = false;

    // After a recording the preview comes back; a kept recorder keeps the window as it is.
    calls->recorder = true;
    home->show();
    // Taken after the panel is shown, as showing may start the camera too; the checks below then
    // measure the end of the recording alone.
    const int starts = calls->cameraStarts;
    const int resizes = calls->resizes;
    postAndWait(NotificationName::recordingDidEnd.text());
    EXPECT_EQ(calls->cameraStarts, starts + 1);
    EXPECT_EQ(calls->resizes, resizes);

    // With the camera off, or the preview not wanted, nothing starts.
    prefs.recordingPreferences.isCamEnabled = false;
    home->hide();
    home->show();
    EXPECT_EQ(calls->cameraStarts, starts + 1);
}

TEST(RecordingOptionsServicesTest, TheWebPageOpenedAtTheEndOfARecordingCarriesTcv) {
    User user;
    user.email = "ada@x.io";
    user.authToken = "token";
    const auto address = RecordingOptionsServices::webPageAddress(12, user);
    // The address is an optional, and the checks below read it, so the test stops here when it is
    // empty.
    ASSERT_TRUE(address);
    // rfind with position 0 can match only at the very start, which makes this a test for a
    // prefix; the user's data that follows is left out of the comparison.
    EXPECT_EQ(address->rfind("https://app.orbelvideo.com/video/view/12?email=", 0), 0u) << *address;
    EXPECT_EQ(QString::fromStdString(*address).endsWith("&tcv=true"), true) << *address;
    EXPECT_FALSE(RecordingOptionsServices::webPageAddress(12, std::nullopt)) << "nobody to sign in to the page";
}

} // namespace
} // namespace ov::test
