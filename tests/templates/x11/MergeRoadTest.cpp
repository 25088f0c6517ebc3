// The merge screen's road with the real recorder on the tests' X server: a 3-second screen
// recording fills a card through the recording manager and the upload, and the merge request
// carries the recorded asset, the other cards and the chosen music.
#include "backend/BackendTestSupport.h"
#include "capture/RecordingManager.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/controls/Screenshots.h"
#include "platform/NotificationCenter.h"
#include "support/LocalBackend.h"
#include "support/MovingPattern.h"
#include "support/TestSupport.h"
#include "support/UploadStack.h"
#include "templates/VideoTemplatesMergeViewController.h"
#include "upload/VideoUploadManager.h"

#include <gtest/gtest.h>

namespace ov::test {

// The card player loads media; TemplatePlaybackTest.cpp turns the leak check off for it.
extern bool playedMedia;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using Option = VideoTemplateCard::OptionList;

// Cards are counted from 0 in the model and from 1 in the request: index 0 gets the library clip,
// index 1 keeps its locked picture, and index 2 gets the recording.
TEST(MergeRoad, ARecordedCardReachesTheMergeRequest) {
    // All three servers are needed, so one missing is enough to skip.
    if (!hasXServer() || !std::getenv("PULSE_SERVER") || !LocalObjectStore::available()) {
        GTEST_SKIP() << "needs the X server, the sound server and the object store; ./test.sh starts them";
    }
    // Set before any media is loaded and after the skip, so a skipped run keeps its leak check.
    // The flag is read when the leak check runs at exit.
    playedMedia = true;
    MovingPattern pattern;
    const auto root = makeTempDir("ov-merge-road");
    const std::string bucket = LocalObjectStore::makeBucket();
    LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    const std::string email = "road@x.io";
    const std::string token = "road-token";
    useBackendAs(backend, email, token);
    backend.addAccount({{"email", email}, {"authentication_token", token}});
    // Asset 901 is the thread through the test: the upload receives it here, later requests carry
    // it in their paths, and it must come out under card 3 of the merge request. The bucket is a
    // real one in the local object store, since the recording is uploaded to it.
    backend.answerJSON("POST", "/video",
                       {{"asset_id", 901},
                        {"screen_id", 9010},
                        {"webcam_id", 9011},
                        {"upload_bucket", bucket},
                        {"upload_screen_key", "screen"},
                        {"delivery_token", "delivery-901"},
                        {"url", "https://example.test/video/901"},
                        {"new_share_url", "https://example.test/share/901"}});
    backend.answerJSON("POST", "/video/901/compress", {{"api", {"op-901"}}});
    // One answer of 52, still processing, comes before the lasting 53, success, so the code has to
    // poll past an unfinished state.
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 52}, {"data", {{"text", "Processing"}}}}, 200,
                       1);
    backend.answerJSON("GET", "/operation_status/status_of",
                       {{"status", 53}, {"data", {{"text", "Ready"}, {"link", "https://example.test/video/901"}}}});
    backend.answerJSON("POST", "/video_delivery/render_immediately", {{"status", true}});
    // The locked card's picture (a plain 4 × 3 PPM).
    std::string picture = "P3\n4 3\n255\n";
    // Twelve lines of red, green and blue make the 4 × 3 pixels. The same width and height are
    // expected in imageMetaData.
    for (int i = 0; i < 12; ++i) picture += "200 80 40\n";
    backend.answerText("GET", "/media/preset/logo.png", picture, "image/x-portable-pixmap");

    UploadStack upload(root / "store", 300ms);
    ASSERT_TRUE(upload.networkIsUp());
    auto& uploads = upload.uploads;
    auto& coreData = upload.coreData;

    // The environment is moved into the recording manager below, so the stubs and the link to the
    // upload have to be in place before that.
    RecordingManagerEnvironment env = quickRecordingEnvironment(root);
    env.system.checkNotificationAuthorization = [](std::function<void(bool)> answer) { answer(false); };
    env.system.showRecordingCompletedNotification = [](const auto&, const auto&) {};
    upload.connect(env);
    auto manager = RecordingManager::create(std::move(env));
    RecordingManager::setShared(manager);
    PreferenceManager::shared().recordingPreferences = RecordingPreferences{};
    // Must follow the reset of the preferences, which would otherwise undo it.
    PreferenceManager::shared().recordingPreferences.screenRecordingMode = ScreenRecordingMode::fullScreen;

    // The screen with the real recorder; the rest of the desktop is the test's.
    std::optional<std::string> previewURL;
    auto services = MergeScreenServices::standard();
    // Both ways to start lead to the same recording of the full screen, so no choice of display
    // gets in the way.
    services.startRecording = [manager] { manager->startRecordingFromShortcut(); };
    services.startRecordingChoosingDisplay = services.startRecording;
    services.isUploading = [uploads] { return uploads->isUploading(); };
    services.hideVideoFlowsWindow = [] {};
    services.showVideoFlowsWindow = [] {};
    services.closeVideoFlows = [] {};
    services.runAlert = [](platform::Alert&) { return platform::Alert::firstButtonReturn; };
    services.track = [](std::string_view) {};
    // Writes to the local previewURL by reference. A value there is the sign that the merge has
    // run through to its preview.
    services.processingActions = [&previewURL] {
        ProcessingActions actions;
        actions.openPreview = [&previewURL](const std::string& url, std::int64_t, std::optional<std::int64_t>) {
            previewURL = url;
        };
        actions.endFlow = [] {};
        return actions;
    };
    services.recordingPanelServices = [uploads, &coreData] {
        RecordingOptionsServices panel = RecordingOptionsServices::standard();
        panel.isUploading = [uploads] { return uploads->isUploading(); };
        // Builds the panel's view of the recording from the upload's data. Without a configuration
        // there is no recording; with one, the local copy and the asset id stay empty until their
        // rows exist, so the panel can be asked at any stage of the upload.
        panel.currentRecording = [uploads, &coreData]() -> std::optional<RecordingOptionsServices::CurrentRecording> {
            const auto configuration = uploads->recordConfiguration();
            if (!configuration) return std::nullopt;
            RecordingOptionsServices::CurrentRecording current;
            current.key = static_cast<std::uint64_t>(configuration->objectID);
            const auto row = coreData.coreDataDefault().recordConfiguration(configuration->objectID);
            current.localCopy = row ? row->concatenatedVideoURL : std::nullopt;
            if (auto video = coreData.coreDataDefault().s3VideoOf(configuration->objectID))
                current.assetID = video->assetID;
            return current;
        };
        panel.runAlert = [](platform::Alert&) { return platform::Alert::firstButtonReturn; };
        return panel;
    };
    services.modelEnvironment.pollInterval = 200ms;
    // Each file is said to last 61 seconds, without being opened. The music's 75.5 seconds,
    // checked at the end, can therefore not come from here.
    services.modelEnvironment.measureDuration = [](const std::string&) { return std::optional<double>(61.0); };

    auto* screen = platform::makeView<VideoTemplatesMergeViewController>(1, services);
    // Owns the screen from here on, so a failed assertion that leaves the test early still deletes
    // it.
    std::unique_ptr<VideoTemplatesMergeViewController> owner(screen);
    screen->show();
    // The bottom bar is null at first. The steps below need the loaded cards, so they wait for it.
    ASSERT_TRUE(waitUntil([&] { return screen->bottomBar() != nullptr; }));

    // Step 1 takes a clip of the user's library.
    Video libraryClip;
    // This id must come back as card 1 of the asset map.
    libraryClip.id = 4242;
    screen->didSelectLibraryItem(libraryClip, false, backend.baseURL() + "library/4242.mp4", 0);

    // Step 3: a 3-second screen recording through the recording manager.
    screen->selectCard(2);
    // The buttons stand in the order of the options, so the option's position is the button's
    // index. With recordScreen at position 1, for example, the second button is clicked.
    const auto& options = screen->viewModel()->templateCards[2]->videoTemplateCard.optionsList;
    const auto screenOnly = std::find(options.begin(), options.end(), Option::recordScreen) - options.begin();
    screen->chooseFileView()->optionButtons().at(static_cast<std::size_t>(screenOnly))->click();
    // The three seconds count from the real start of the recording, which can take a while.
    ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 20s)) << "the recording did not start";
    ASSERT_TRUE(waitUntil([&] { return screen->isProcessing(); }));
    // Runs the event loop instead of sleeping, so the recorder and the screen keep working
    // meanwhile.
    spinEventLoop(3s);
    // A recording is running, so this notification ends it. The long wait after it covers the end
    // of the recording, the upload and the status polls.
    platform::NotificationCenter::defaultCenter().post(NotificationName::startStopRecording, true);
    ASSERT_TRUE(waitUntil([&] { return !screen->isProcessing(); }, 120s)) << "the card's upload did not end";
    const auto card = screen->viewModel()->templateCards[2];
    EXPECT_EQ(card->selectedOption, Option::recordScreen);
    EXPECT_EQ(card->contentAssetID(), 901);
    EXPECT_EQ(screen->shownContent(), screen->videoPlayer());
    saveScreenshot(*screen, "merge-road-recorded-card");

    // Music, then Merge & Save.
    Audio track;
    track.id = 711;
    track.bucket = "ov-local-music";
    track.key = "music/chill/711.mp3";
    track.url = backend.baseURL() + "music/chill/711.mp3";
    track.duration = 75.5;
    TemplateSettingsViewController::genrePickerFactory() = [track](QWidget* parent, GenrePickerRequest request) {
        request.selectionHandler(track);
        return new QWidget(parent);
    };
    screen->showTemplateSettings();
    screen->settingsController()->musicViewClicked();
    screen->settingsController()->backViewClicked();
    TemplateSettingsViewController::genrePickerFactory() = nullptr;
    // The audio 701 may already be set, so its presence proves nothing; the wait is for another id
    // to replace it.
    ASSERT_TRUE(waitUntil([&] {
        const auto& uploaded = screen->viewModel()->uploadedAudio;
        return uploaded && uploaded->id != 701;
    }));
    screen->mergeAndSaveButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return previewURL.has_value(); }, 30s));
    std::optional<json> body;
    // The loop does not stop at a match, so the body of the last merge request is the one checked.
    for (const auto& request : backend.requests()) {
        if (request.path == "/api/recorder/chapters/merge_videos") body = json::parse(request.body);
    }
    ASSERT_TRUE(body);
    // The picture of the locked card goes in under a negative id, -5001, while imageMetaData lists
    // its size under 5001. The recorded card has volume 0.0, and the zero must be sent, not left
    // out.
    EXPECT_EQ((*body)["asset_map"], json::parse(R"({"1": {"id": 4242, "audio_map": {"volume": 0.4}},
                                                    "2": {"id": -5001, "audio_map": {"volume": 0.8}},
                                                    "3": {"id": 901, "audio_map": {"volume": 0.0}}})"));
    EXPECT_EQ((*body)["imageMetaData"], json::parse(R"({"5001": {"width": 4, "height": 3}})"));
    // The id is compared with the model's uploaded audio, not with the chosen track's 711. The
    // duration is still the track's own.
    EXPECT_EQ((*body)["audio_id"], *screen->viewModel()->uploadedAudio->id);
    EXPECT_EQ((*body)["audio_duration"], 75.5);
    EXPECT_EQ(*previewURL, "https://example.test/video/901");
    // The screen goes before the shared recording manager is cleared and before the folder with
    // the recorded files is removed.
    owner.reset();
    RecordingManager::setShared(nullptr);
    fs::remove_all(root);
}

} // namespace
} // namespace ov::test
