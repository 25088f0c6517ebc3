// The template merge screen on the offscreen platform, against the local back end: the road from
// a template to the preview with a recorder stand-in that sends the recording's notifications,
// the settings panel, card errors with Retry, deletes and the window's close guard.
#include "templates/MergeScreenFixture.h"
#include "templates/VideoTemplatesListController.h"

#include <QEventLoop>
#include <QTimer>

namespace ov::test {
namespace {

using namespace mergescreen;

// Fills the two open cards of template 1 in the order 2, then 0, and leaves card 1, the locked
// picture, alone. Settings come next and the merge last, because the merge request is checked
// against all of them. Card indexes count from 0 while the request's asset_map counts from 1, so
// card 0 is checked under "1" and card 2 under "3".
TEST_F(MergeScreenTest, TheRoadFromTemplateToPreview) {
    // The preview window is the window manager's: it records what it was opened with.
    std::optional<PreviewWindowArguments> preview;
    // The lambda writes to a local through a reference, so the registration can be used only while
    // this test body runs. The cast throws when the window is opened with another argument type,
    // which would fail the test.
    WindowManager::shared().registerWindow(WindowRole::preview, [&preview](const std::any& arguments) -> QWidget* {
        preview = std::any_cast<PreviewWindowArguments>(arguments);
        return new QWidget;
    });
    // The music picker stand-in answers with a track of the back end's jazz genre.
    Audio track;
    track.id = 781;
    track.name = "Jazz 1";
    track.bucket = "ov-local-music";
    track.key = "music/jazz/781.mp3";
    track.url = backend.baseURL() + "music/jazz/781.mp3";
    track.duration = 75.5;
    // The factory is set on the class, not on an object, so it outlasts the settings panel and is
    // cleared at the end. It calls the selection handler before it returns its widget: the pick
    // arrives while the panel is still opening the picker.
    TemplateSettingsViewController::genrePickerFactory() = [track](QWidget* parent, GenrePickerRequest request) {
        request.selectionHandler(track);
        return new QWidget(parent);
    };

    auto& merge = open(1);
    ASSERT_EQ(merge.viewModel()->templateCards.size(), 3u);
    EXPECT_EQ(merge.titleLabel()->text(), "Product tour");
    EXPECT_EQ(merge.contentTitle()->text(), "Introduce yourself");
    EXPECT_EQ(merge.shownContent(), merge.chooseFileView());
    EXPECT_TRUE(merge.bottomBar()->isDotShown()) << "the template's own music";
    shot("1-template");

    // Step 3: Screen Only, recorded through the stand-in.
    merge.selectCard(2);
    EXPECT_EQ(merge.contentTitle()->text(), "Show the product");
    chooseOption(Option::recordScreen);
    EXPECT_EQ(outside->starts, 1);
    EXPECT_EQ(outside->hides, 1) << "the Video Flows window goes out of the way";
    // A reference, not a copy, so the checks below read what the option has just stored.
    const auto& stored = PreferenceManager::shared().recordingPreferences;
    EXPECT_FALSE(stored.isCamEnabled);
    EXPECT_TRUE(stored.isScreenRecordingEnabled);
    EXPECT_TRUE(stored.micEnabled);
    EXPECT_TRUE(stored.isFromVideoFlow);
    EXPECT_EQ(outside->events, std::vector<std::string>{"macOS_RecordScreen_videoFlows"});

    // One file serves both recorded cards. It has to exist on disk, because the end of the test
    // checks that the finished merge removed it.
    const fs::path clip = root / "Movies" / "Orbel Video" / "Orbel Video - walkthrough.mp4";
    fs::create_directories(clip.parent_path());
    ASSERT_EQ(writeTestMovie(clip, 1.0).exitStatus, 0);
    // The id the back end gives this entry is what recordCard hands to the card, and what the
    // merge request must later carry for card 2.
    const json recorded = backend.addLibraryVideo({{"email", email}, {"title", "Walkthrough"}, {"rendered", true}});
    const std::int64_t walkthroughAsset = recorded["id"].get<std::int64_t>();
    recordCard(clip, walkthroughAsset, true);
    EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isFromVideoFlow) << "reset once processed";
    EXPECT_GE(outside->shows, 1) << "the Video Flows window comes back";
    ASSERT_EQ(merge.shownContent(), merge.videoPlayer()) << "the card plays its recording";
    // The player holds a file URL, not a plain path, so the expected text goes through QUrl too.
    EXPECT_EQ(merge.videoPlayer()->assetURL,
              QUrl::fromLocalFile(QString::fromStdString(clip.string())).toString().toStdString());
    EXPECT_EQ(merge.viewModel()->templateCards[2]->selectedOption, Option::recordScreen);
    EXPECT_FALSE(merge.videoPlayer()->retakeLabel()->isHidden());
    shot("5-card-player");

    // Step 1: Camera Only; the card takes its option when the recording begins.
    merge.selectCard(0);
    chooseOption(Option::recordVideo);
    // Choosing an option starts a recording but does not yet mark the card. The mark is checked
    // again after recordCard, when it has to be there.
    EXPECT_FALSE(merge.viewModel()->templateCards[0]->selectedOption);
    const json intro = backend.addLibraryVideo({{"email", email}, {"title", "Intro"}, {"rendered", true}});
    recordCard(clip, intro["id"].get<std::int64_t>());
    EXPECT_EQ(merge.viewModel()->templateCards[0]->selectedOption, Option::recordVideo);

    // Settings: a track and transitions.
    merge.showTemplateSettings();
    auto* settings = merge.settingsController();
    ASSERT_TRUE(settings && settings->isVisible());
    EXPECT_TRUE(settings->isMusicDotShown()) << "the template's music counts as music";
    // The picker factory answers at once, so the track is already chosen when the transition panel
    // opens on the next line. No event loop run is needed between the two.
    settings->musicViewClicked();
    settings->transitionViewClicked();
    settings->transitionController()->enableImgClicked();
    shot("6-transitions");
    settings->transitionController()->backViewClicked();
    EXPECT_TRUE(settings->isTransitionDotShown());
    shot("7-settings");
    settings->backViewClicked();
    EXPECT_TRUE(merge.transitionEnabled());
    // The chosen track is imported in the background after the settings close. Without these two
    // waits the merge could start while uploadedAudio still holds the template's own track, whose
    // id is 701, and the audio_id check would depend on timing.
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/video/import_media_for_product_review").size() == 1; }));
    ASSERT_TRUE(
        waitUntil([&] { return merge.viewModel()->uploadedAudio && merge.viewModel()->uploadedAudio->id != 701; }));

    // Merge & Save: processing, then the preview at status 53.
    merge.mergeAndSaveButtonClicked();
    ASSERT_NE(merge.videoMergeProcessingViewController(), nullptr);
    shot("8-processing");
    ASSERT_TRUE(waitUntil([&] { return preview.has_value(); }));
    const auto merges = requestsTo("/api/recorder/chapters/merge_videos");
    ASSERT_EQ(merges.size(), 1u);
    // The three entries come from three sources: the recording's library id for card 0, the
    // template's locked picture with its negative id for card 1, and the walkthrough's id for card
    // 2. The audio id is compared with the uploaded track, not with the picker's 781, since the
    // import decides it.
    const json body = json::parse(merges[0].body);
    EXPECT_EQ(body["asset_map"]["1"]["id"], intro["id"]);
    EXPECT_EQ(body["asset_map"]["1"]["audio_map"]["volume"], 0.4);
    EXPECT_EQ(body["asset_map"]["2"]["id"], -5001) << "the locked picture";
    EXPECT_EQ(body["asset_map"]["3"]["id"], walkthroughAsset);
    EXPECT_EQ(body["audio_id"], *merge.viewModel()->uploadedAudio->id);
    EXPECT_EQ(body["audio_duration"], 75.5);
    EXPECT_EQ(body["transition_enabled"], true);
    // The preview carries a number and the view model an optional text. With value_or("") a
    // missing id fails the comparison, where dereferencing the empty optional would be undefined.
    EXPECT_EQ(std::to_string(preview->assetID), merge.viewModel()->mergeVideoAssetID.value_or(""));
    EXPECT_TRUE(preview->fromVideoFlow);
    EXPECT_FALSE(fs::exists(clip)) << "the flow's recordings go once the merge is done";
    EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isFromVideoFlow);
    // Clears the class-wide factory so the next test that opens the music picker does not get this
    // track.
    TemplateSettingsViewController::genrePickerFactory() = nullptr;
}

// Cancel on the merge's processing screen ends the merge wherever it waits before its request
// is sent (a locked card's picture on its way, the music being measured): nothing is sent after
// it, the cards' recordings stay, and Merge & Save again sends one merge.
TEST_F(MergeScreenTest, CancelEndsTheMergeWhereverItWaits) {
    std::optional<PreviewWindowArguments> preview;
    WindowManager::shared().registerWindow(WindowRole::preview, [&preview](const std::any& arguments) -> QWidget* {
        preview = std::any_cast<PreviewWindowArguments>(arguments);
        return new QWidget;
    });
    // The three functions differ per case and the loop below calls them in the order hold,
    // waiting, release. Hold runs before the merge starts, and waiting is polled until the merge
    // is known to be stuck, so the cancel cannot come too early.
    struct Case {
        const char* name;
        std::int64_t templateID;
        std::function<void(VideoTemplatesMergeViewController&)> hold;    // makes the merge wait
        std::function<bool()> waiting;                                   // the merge waits
        std::function<void(VideoTemplatesMergeViewController&)> release; // the wait ends
    };
    const std::vector<Case> cases = {
        {"a locked card's picture on its way", 1,
         [this](VideoTemplatesMergeViewController& merge) {
             // The picture is fetched again for the merge, slowly.
             merge.viewModel()->templateCards[1]->imageData.reset();
             // Card 1 of template 1 is the locked picture, and its bytes were loaded when the
             // screen opened. Dropping them forces a new fetch, and the delay keeps that fetch
             // open long enough for the cancel to fall inside it.
             backend.delay("GET", "/media/preset/logo.png", 1500, json::object(), 1);
         },
         [this] { return !requestsTo("/media/preset/logo.png").empty(); },
         [](VideoTemplatesMergeViewController& merge) {
             // The release is over only when the slow picture has arrived. Checking sooner would
             // show that nothing was sent yet, not that nothing is sent at all.
             ASSERT_TRUE(waitUntil([&] { return !merge.viewModel()->isPreloading(); }, 10s));
         }},
        {"the music being measured", 2,
         [this](VideoTemplatesMergeViewController& merge) {
             // The track is put straight into the view model, so no settings panel and no import
             // take part. With the gate closed, the measuring stops there until release opens it.
             Audio track;
             track.id = 781;
             track.url = backend.baseURL() + "music/jazz/781.mp3"; // no length: it is measured
             merge.viewModel()->selectedAudio = track;
             outside->measureGate.close();
         },
         [this] { return outside->measureGate.waiting() == 1; },
         [this](VideoTemplatesMergeViewController&) {
             // The count is read before the gate opens. Read afterwards, it could already include
             // the passage being waited for, and the wait would run out: with 0 before, the
             // release needs to see 1.
             const int passed = outside->measureGate.passed();
             outside->measureGate.open();
             ASSERT_TRUE(waitUntil([&] { return outside->measureGate.passed() > passed; }));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's screen is destroyed before the ownership is reset and a new one is
        // opened, so no earlier screen takes part in the next case.
        screen.reset();
        RecordingOwnership::shared().reset(); // a new run of the recording road
        auto& merge = open(c.templateID);
        // The first load of the pictures has to be finished before hold clears one of them. A late
        // answer from that load could fill the bytes again and the merge would have nothing to
        // wait for.
        ASSERT_TRUE(waitUntil([&] { return !merge.viewModel()->isPreloading(); }));
        // Every card the user fills is recorded.
        std::vector<fs::path> clips;
        for (std::size_t i = 0; i < merge.viewModel()->templateCards.size(); ++i) {
            if (merge.viewModel()->templateCards[i]->isLocked()) continue;
            merge.selectCard(i);
            // The template id and the card index go into the name, so each card has its own file.
            // Card 0 of template 1 gives "Orbel Video - 1-0.mp4".
            clips.push_back(root / "Movies" / "Orbel Video" /
                            ("Orbel Video - " + std::to_string(c.templateID) + "-" + std::to_string(i) + ".mp4"));
            fs::create_directories(clips.back().parent_path());
            ASSERT_EQ(writeTestMovie(clips.back(), 1.0).exitStatus, 0);
            const auto& options = merge.viewModel()->templateCards[i]->videoTemplateCard.optionsList;
            // The templates offer different options per card, so the camera is taken where the
            // card lists it and the screen recording otherwise. This keeps the loop usable for
            // both templates.
            const bool camera = std::find(options.begin(), options.end(), Option::recordVideo) != options.end();
            chooseOption(camera ? Option::recordVideo : Option::recordScreen);
            const json recorded = backend.addLibraryVideo({{"email", email}, {"title", "Card"}, {"rendered", true}});
            ASSERT_NO_FATAL_FAILURE(recordCard(clips.back(), recorded["id"].get<std::int64_t>()));
        }
        // Looks at the disk anew on each call. It runs once before the merge, to show the files
        // were there, and once after the cancel.
        const auto allKept = [&clips] {
            return std::all_of(clips.begin(), clips.end(), [](const fs::path& clip) { return fs::exists(clip); });
        };
        ASSERT_TRUE(allKept());
        c.hold(merge);
        // Has to come after the screen loaded and before the merge. The picture case takes a
        // request for logo.png as its sign that the merge waits, and the request made while
        // opening the screen would satisfy it too early.
        backend.clearRequests();

        merge.mergeAndSaveButtonClicked();
        // A QPointer turns null when the widget is deleted. The cancel may hide or delete the
        // processing screen, and the wait below accepts either.
        QPointer<VTProcessingMediaViewController> processing = merge.videoMergeProcessingViewController();
        ASSERT_NE(processing, nullptr);
        ASSERT_TRUE(waitUntil(c.waiting));
        processing->cancelButton()->click();
        EXPECT_EQ(outside->alerts.back(), "Cancel the merge?");
        ASSERT_TRUE(waitUntil([&] { return !processing || !processing->isVisible(); })) << "the screen goes";
        EXPECT_FALSE(merge.viewModel()->isMerging());
        EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isFromVideoFlow);
        // An ASSERT inside the release function returns only from that function. The wrapper
        // carries the failure out and stops the test here.
        ASSERT_NO_FATAL_FAILURE(c.release(merge));
        // That nothing is sent cannot be waited for, so the event loop runs for a fixed time to
        // give leftover callbacks their chance before the requests are counted.
        spinEventLoop(200ms); // what the wait's end would have led to
        EXPECT_TRUE(requestsTo("/api/recorder/chapters/merge_videos").empty()) << "nothing is sent after Cancel";
        EXPECT_TRUE(requestsTo("/video/render_immediately").empty());
        EXPECT_TRUE(allKept()) << "the cards' recordings stay";

        // Merge & Save again: one merge, to the preview.
        preview.reset();
        merge.mergeAndSaveButtonClicked();
        ASSERT_TRUE(waitUntil([&] { return preview.has_value(); }, 15s));
        // The requests were last cleared before the cancelled merge, so a count of 1 covers both
        // attempts: none from the first and one from the second.
        EXPECT_EQ(requestsTo("/api/recorder/chapters/merge_videos").size(), 1u);
        EXPECT_EQ(requestsTo("/video/render_immediately").size(), 1u);
        EXPECT_EQ(requestsTo("/video/destroy").size(), 0u);
    }
}

// "Cancel Merge" answered after the merge ended behind the question (the preview opened and the
// Video Flows window closed meanwhile) cancels nothing: no crash, the merged video stays.
TEST_F(MergeScreenTest, ACancelAnsweredAfterTheMergeEndedIsHarmless) {
    std::optional<PreviewWindowArguments> preview;
    WindowManager::shared().registerWindow(WindowRole::preview, [&preview](const std::any& arguments) -> QWidget* {
        preview = std::any_cast<PreviewWindowArguments>(arguments);
        return new QWidget;
    });
    registerVideoFlowsScreens();
    VideoTemplate chosen;
    chosen.id = 1;
    // The merge screen is opened in the real Video Flows window here, not by the fixture's open,
    // because the window's closing at the end of the merge is part of what is checked.
    openTemplateInVideoFlows(chosen, [this](std::int64_t id) -> QWidget* {
        return platform::makeView<VideoTemplatesMergeViewController>(id, services());
    });
    QPointer<QWidget> window = WindowManager::shared().window(WindowRole::videoFlows);
    ASSERT_NE(window, nullptr);
    QPointer<VideoTemplatesMergeViewController> merge =
        qobject_cast<VideoTemplatesMergeViewController*>(qobject_cast<VideoFlowsWindow*>(window.data())->contentView());
    ASSERT_NE(merge, nullptr);
    ASSERT_TRUE(waitUntil([&] { return merge->bottomBar() != nullptr; }));
    // The screen is lent to the fixture's smart pointer for the recording loop only, as
    // chooseOption and recordCard look for it there. It has to be released again before the window
    // can close.
    screen.reset(merge.data()); // the fixture's helpers look at it there (deleting it is harmless)
    for (std::size_t i = 0; i < merge->viewModel()->templateCards.size(); ++i) {
        if (merge->viewModel()->templateCards[i]->isLocked()) continue;
        merge->selectCard(i);
        const fs::path clip = root / "Movies" / "Orbel Video" / ("Orbel Video - late-" + std::to_string(i) + ".mp4");
        fs::create_directories(clip.parent_path());
        ASSERT_EQ(writeTestMovie(clip, 1.0).exitStatus, 0);
        const auto& options = merge->viewModel()->templateCards[i]->videoTemplateCard.optionsList;
        const bool camera = std::find(options.begin(), options.end(), Option::recordVideo) != options.end();
        chooseOption(camera ? Option::recordVideo : Option::recordScreen);
        const json recorded = backend.addLibraryVideo({{"email", email}, {"title", "Card"}, {"rendered", true}});
        ASSERT_NO_FATAL_FAILURE(recordCard(clip, recorded["id"].get<std::int64_t>()));
    }
    (void)screen.release(); // the window owns it
    // Cleared after the recordings, so the counts at the end belong to the merge.
    backend.clearRequests();

    merge->mergeAndSaveButtonClicked();
    QPointer<VTProcessingMediaViewController> processing = merge->videoMergeProcessingViewController();
    ASSERT_NE(processing, nullptr);
    // The question stays up (its own event loop) while the merge ends and the flow closes.
    outside->whileCancelIsAsked = [&] {
        QEventLoop modal;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &modal, [&] {
            if (preview && !window) modal.quit();
        });
        poll.start(20);
        QTimer::singleShot(20000, &modal, &QEventLoop::quit);
        modal.exec();
    };
    processing->cancelButton()->click();
    // The function refers to locals of this test and must not stay behind in the fixture.
    outside->whileCancelIsAsked = nullptr;
    ASSERT_TRUE(preview.has_value()) << "the merge ended behind the question";
    EXPECT_TRUE(window.isNull()) << "the flow closed";
    // Widgets given to deleteLater are destroyed now, and the event loop then runs a little
    // longer. A late use of the destroyed screen, or a late destroy request, would show up in this
    // stretch.
    runDeferredDeletions();
    spinEventLoop(200ms);
    EXPECT_TRUE(requestsTo("/video/destroy").empty()) << "the merged video stays";
    EXPECT_EQ(requestsTo("/api/recorder/chapters/merge_videos").size(), 1u);
}

// Each entry of picks is one visit to the settings, so a case can tell a change from a visit that
// changes nothing. Taking jazz twice is two visits but one import, because the second pick equals
// the track already in use.
TEST_F(MergeScreenTest, ClosingTheSettingsAppliesOnlyWhatChanged) {
    Audio jazz;
    jazz.id = 781;
    jazz.bucket = "ov-local-music";
    jazz.key = "music/jazz/781.mp3";
    jazz.url = backend.baseURL() + "music/jazz/781.mp3";
    jazz.duration = 75.5;
    Audio noMusic;
    // Stands for the picker's "no music" entry inside the table. The factory below turns it into
    // an empty optional, which is how the selection handler is told of it. A pick that is itself
    // empty means something else: the picker is not opened in that visit.
    noMusic.id = Audio::noMusicID;
    struct Case {
        const char* what;
        std::vector<std::optional<Audio>> picks; // one settings visit per entry; none: closed without a pick
        int imports;                             // music imports sent
        bool music;                              // the merge carries music
        bool templateMusic;                      // ... and it is still the template's
    };
    const Case cases[] = {
        {"closed without a change", {std::nullopt}, 0, true, true},
        {"a new track", {jazz}, 1, true, false},
        {"a new track, then closed without a change", {jazz, std::nullopt}, 1, true, false},
        {"the same track picked again", {jazz, jazz}, 1, true, false},
        {"the no-music entry", {noMusic}, 0, false, false},
        {"no music, then closed without a change", {noMusic, std::nullopt}, 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared before the screen opens, so the import count covers all visits of this case and
        // nothing of the one before.
        backend.clearRequests();
        auto& merge = open(1);
        for (const auto& pick : c.picks) {
            // Set for every visit, but called only when the music row is clicked, which happens
            // only when there is a pick. That is why the lambda can read the pick's id without
            // checking for an empty one.
            TemplateSettingsViewController::genrePickerFactory() = [pick](QWidget* parent, GenrePickerRequest request) {
                request.selectionHandler(pick->id == Audio::noMusicID ? std::nullopt : pick);
                return new QWidget(parent);
            };
            merge.showTemplateSettings();
            if (pick) merge.settingsController()->musicViewClicked();
            merge.settingsController()->backViewClicked();
            // A chosen track is imported (once) before the merge may use it.
            ASSERT_TRUE(waitUntil([&] {
                // With no track selected the wait ends at once. With one selected it needs an
                // uploaded id other than 701, the template's track, so the next visit and the
                // checks do not start in the middle of an import.
                const auto& uploaded = merge.viewModel()->uploadedAudio;
                return !merge.viewModel()->selectedAudio || (uploaded && uploaded->id != 701);
            }));
        }
        EXPECT_EQ(static_cast<int>(requestsTo("/video/import_media_for_product_review").size()), c.imports);
        EXPECT_EQ(merge.viewModel()->hasMusic(), c.music);
        EXPECT_EQ(merge.bottomBar()->isDotShown(), c.music);
        const auto uploaded = merge.viewModel()->uploadedAudio;
        EXPECT_EQ(uploaded && uploaded->id == 701, c.templateMusic);
        // Builds the request body without sending it, which is enough to see whether music would
        // go along with the merge.
        const Dictionary body = merge.viewModel()->mergeBody(false, std::nullopt);
        EXPECT_EQ(body.contains("audio_id"), c.music);
    }
    TemplateSettingsViewController::genrePickerFactory() = nullptr;
}

// The switch passes through three holders: the transition panel, the settings panel and the merge
// screen. Each hands its value on only when its own Back is clicked, so the test reads the next
// holder before and after each step.
TEST_F(MergeScreenTest, TheTransitionSwitchReachesTheScreenOnlyThroughItsPanels) {
    auto& merge = open(1);
    merge.showTemplateSettings();
    auto* settings = merge.settingsController();
    EXPECT_FALSE(settings->isTransitionDotShown());
    settings->transitionViewClicked();
    auto* transition = settings->transitionController();
    // Each click flips the value. Two clicks return it to off, and the third leaves it on for the
    // rest of the test.
    transition->enableImgClicked();
    transition->enableImgClicked();
    EXPECT_FALSE(transition->transitionVal) << "twice is off again";
    transition->enableImgClicked();
    EXPECT_FALSE(settings->transitionVal) << "not before the transition panel closes";
    transition->backViewClicked();
    EXPECT_TRUE(settings->transitionVal);
    EXPECT_FALSE(merge.transitionEnabled()) << "not before the settings close";
    settings->backViewClicked();
    EXPECT_TRUE(merge.transitionEnabled());
    merge.showTemplateSettings();
    spinEventLoop(20ms);
    EXPECT_TRUE(merge.settingsController()->isTransitionDotShown()) << "a new panel shows the switch that is on";
}

// The guards are tried in turn on one screen, and the counters add up across the sections. Each
// expected number therefore includes what came before: 4 alerts are 1 for the recording and 3 for
// the upload.
TEST_F(MergeScreenTest, RecordActionsGuardTheRecordingAndAskForTheDisplay) {
    auto& merge = open(1);
    // A recording in progress: the alert, nothing else.
    outside->recording = true;
    chooseOption(Option::screenAndCam);
    EXPECT_EQ(outside->starts, 0);
    ASSERT_EQ(outside->alerts.size(), 1u);
    EXPECT_EQ(outside->alerts[0], "Alert\nA recording is already in progress");
    EXPECT_FALSE(merge.viewModel()->templateCards[0]->selectedOption);
    outside->recording = false;

    // An upload in progress: Wait, Cancel Upload, Open Folder (which gives the upload up too, keeping
    // the files, and opens their folder).
    outside->uploading = true;
    // The answers are used up in order, one per choice in the loop: Wait, Cancel Upload, Open
    // Folder. The second and the third both give the upload up, which is why uploadsCancelled is 2
    // while foldersOpened is 1.
    outside->answers = {platform::Alert::firstButtonReturn, platform::Alert::secondButtonReturn,
                        platform::Alert::thirdButtonReturn};
    for (int i = 0; i < 3; ++i) chooseOption(Option::screenAndCam);
    ASSERT_EQ(outside->alerts.size(), 4u);
    // The last part comes from ProductURLBuilder at run time, so the comparison follows the
    // configured web address.
    const QString expected =
        "We are still uploading and processing your video.\nPlease wait till it completes or cancel uploading to "
        "begin a new recording. \n\nIf you are still facing issues in uploading the video, you can find the "
        "recording at . \nYou can upload the video through our web application - " +
        QString::fromStdString(ProductURLBuilder::webAppBase());
    EXPECT_EQ(outside->alerts[1], expected) << "the whole text";
    EXPECT_EQ(outside->uploadsCancelled, 2);
    EXPECT_EQ(outside->foldersOpened, 1);
    EXPECT_EQ(outside->starts, 0);
    EXPECT_EQ(outside->hides, 0);
    outside->uploading = false;

    // Several displays: the user is asked which one, after the window hid and the flag was set.
    outside->multipleScreens = true;
    chooseOption(Option::screenAndCam);
    // The display question takes the place of the start, so starts is still 0 here. The window has
    // hidden once in all, which shows that the refused choices above did not hide it.
    EXPECT_EQ(outside->displayChoices, 1);
    EXPECT_EQ(outside->starts, 0);
    EXPECT_EQ(outside->hides, 1);
    EXPECT_TRUE(PreferenceManager::shared().recordingPreferences.isFromVideoFlow);
    // A camera-only recording needs no display.
    merge.viewModel()->templateCards[0]->selectedOption.reset();
    chooseOption(Option::recordVideo);
    EXPECT_EQ(outside->starts, 1);
    EXPECT_EQ(outside->displayChoices, 1);

    // A recording that ended without an upload leaves the card empty and brings the window back.
    auto& center = platform::NotificationCenter::defaultCenter();
    outside->recording = true;
    // The notification makes the card busy and gives it the option chosen last, recordVideo, not
    // the earlier screenAndCam.
    center.post(NotificationName::recordingDidBegin.text());
    ASSERT_TRUE(waitUntil([&] { return merge.isProcessing(); }));
    EXPECT_EQ(merge.viewModel()->templateCards[0]->selectedOption, Option::recordVideo);
    // The count so far is kept as a base, so the check below asks for exactly one more showing
    // whatever happened earlier.
    const int shows = outside->shows;
    center.post(NotificationName::uploadCancelled.text());
    ASSERT_TRUE(waitUntil([&] { return !merge.isProcessing(); }));
    EXPECT_FALSE(merge.viewModel()->templateCards[0]->selectedOption);
    EXPECT_EQ(outside->shows, shows + 1);
    EXPECT_FALSE(PreferenceManager::shared().recordingPreferences.isFromVideoFlow);
    EXPECT_EQ(merge.shownContent(), merge.chooseFileView());
}

// Without a camera, "Camera Only" is refused when it is chosen, before anything is stored or
// started; a screen recording with the camera still starts (its bubble says there is no camera).
TEST_F(MergeScreenTest, CameraOnlyIsRefusedAtOnceWithoutACamera) {
    auto& merge = open(1);
    outside->camera = false;
    // The two flags are set to the pair that Screen Only stores, camera off and screen on. A
    // refused option that still wrote its own settings would change them.
    auto& stored = PreferenceManager::shared().recordingPreferences;
    stored.isCamEnabled = false;
    stored.isScreenRecordingEnabled = true;
    chooseOption(Option::recordVideo);
    ASSERT_EQ(outside->alerts.size(), 1u);
    EXPECT_EQ(outside->alerts[0], "Alert\nUnable to fetch Video Capture device");
    EXPECT_EQ(outside->starts, 0);
    EXPECT_EQ(outside->hides, 0) << "the Video Flows window stays";
    EXPECT_FALSE(stored.isCamEnabled);
    EXPECT_TRUE(stored.isScreenRecordingEnabled);
    EXPECT_FALSE(stored.isFromVideoFlow);
    EXPECT_FALSE(merge.viewModel()->templateCards[0]->selectedOption);
    EXPECT_EQ(merge.shownContent(), merge.chooseFileView());

    chooseOption(Option::screenAndCam);
    EXPECT_EQ(outside->starts, 1);
    EXPECT_EQ(outside->alerts.size(), 1u);
}

// Two kinds of content are deleted from the same card. A recording made by the flow loses its file
// and its asset on the back end, while a library clip is only taken off the card.
TEST_F(MergeScreenTest, DeletingACardClearsWhatTheFlowWrote) {
    auto& merge = open(2); // the customer story: a camera card and a locked closing clip
    const fs::path clip = root / "Movies" / "Orbel Video" / "Orbel Video - story.mp4";
    std::int64_t asset = 0;
    // The helper records into the given path and fills asset through the reference. The macro is
    // needed because a failed assertion inside the helper would otherwise not end this test.
    ASSERT_NO_FATAL_FAILURE(recordCameraCard(clip, asset));
    auto card = merge.viewModel()->templateCards[0];
    ASSERT_EQ(card->contentAssetID(), asset);
    ASSERT_TRUE(waitUntil([&] { return card->videoPreview.has_value(); }));

    // Cancel keeps everything; Delete empties the card and removes what the flow made.
    outside->answers = {platform::Alert::firstButtonReturn};
    merge.videoPlayer()->deleteButtonClicked();
    EXPECT_TRUE(card->selectedOption);
    EXPECT_TRUE(fs::exists(clip));
    outside->answers = {platform::Alert::secondButtonReturn};
    merge.videoPlayer()->deleteButtonClicked();
    EXPECT_EQ(outside->alerts.back(), "Alert\nAre you sure you want to delete this video?");
    EXPECT_FALSE(card->selectedOption);
    EXPECT_FALSE(card->contentAssetID()) << "no asset id of the deleted clip is left to merge";
    EXPECT_FALSE(card->playbackURL());
    EXPECT_FALSE(fs::exists(clip));
    EXPECT_EQ(merge.shownContent(), merge.chooseFileView());
    ASSERT_TRUE(waitUntil([&] { return !requestsTo("/video/destroy").empty(); }));
    // The entry is copied, so it stays valid after the list it came from is gone. The id is looked
    // for in the query and the body joined together, so the check does not depend on which of them
    // carries it.
    const auto destroy = requestsTo("/video/destroy")[0];
    EXPECT_NE((destroy.query + destroy.body).find(std::to_string(asset)), std::string::npos);

    // A clip of the user's library: it plays, and a delete never destroys the user's video.
    VideoTemplatesMergeViewController::libraryPickerFactory() = [](QWidget* parent, LibraryPickRequest request) {
        Video item;
        item.id = 4242;
        item.name = "From my library";
        // The picker answers while it is being created. The second argument says whether the item
        // is a picture, and the last is its asset type.
        request.picked(item, false, "http://127.0.0.1:1/library/4242.mp4", 0);
        return new QWidget(parent);
    };
    backend.clearRequests();
    chooseOption(Option::importVideo);
    ASSERT_TRUE(merge.importController()->isPresented());
    merge.importController()->selectRow(1); // "Import from Orbel Library"
    ASSERT_EQ(merge.shownContent(), merge.videoPlayer());
    EXPECT_EQ(merge.videoPlayer()->assetURL, "http://127.0.0.1:1/library/4242.mp4");
    EXPECT_EQ(card->contentAssetID(), 4242);
    outside->answers = {platform::Alert::secondButtonReturn};
    merge.videoPlayer()->deleteButtonClicked();
    EXPECT_FALSE(card->contentAssetID());
    // Leaves time for a destroy request to go out, so the empty list below means something.
    spinEventLoop(100ms);
    EXPECT_TRUE(requestsTo("/video/destroy").empty());
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

// "Back" asks first and, on OK, leaves nothing of the flow on disk; the preview action checks the
// cards and submits their merge as Merge & Save does, without a processing screen.
TEST_F(MergeScreenTest, BackAsksBeforeTheChangesGoAndThePreviewMergesWithoutItsScreen) {
    auto& merge = open(2); // a camera card and a locked closing clip
    ASSERT_TRUE(merge.backButton() && merge.backButton()->isVisibleTo(&merge));
    EXPECT_EQ(merge.backButton()->attributedTitle()->text, "Back");
    merge.previewButtonClicked();
    spinEventLoop(100ms);
    EXPECT_TRUE(requestsTo("/api/recorder/chapters/merge_videos").empty()) << "an empty card merges nothing";

    const fs::path clip = root / "Movies" / "Orbel Video" / "Orbel Video - back.mp4";
    std::int64_t asset = 0;
    ASSERT_NO_FATAL_FAILURE(recordCameraCard(clip, asset));
    outside->alerts.clear();
    // Marks the card busy by hand, without a real upload. The matching close below is needed, or
    // Back would go on being refused.
    merge.showCardProcessing(0);
    merge.backButton()->click();
    EXPECT_TRUE(outside->alerts.empty()) << "a busy card keeps the screen without asking";
    merge.closeCardProcessing(0);

    outside->answers = {platform::Alert::firstButtonReturn};
    merge.backButton()->click();
    ASSERT_EQ(outside->alerts.size(), 1u);
    EXPECT_EQ(outside->alerts[0], "Alert\nIf you exit, your changes will be lost");
    EXPECT_EQ(outside->templateLists, 0);
    EXPECT_TRUE(fs::exists(clip));
    outside->answers = {platform::Alert::secondButtonReturn};
    merge.backButton()->click();
    // The fixture's service only counts the call and does not replace the screen. The merge screen
    // is therefore still alive for the preview action below.
    EXPECT_EQ(outside->templateLists, 1);
    EXPECT_FALSE(fs::exists(clip)) << "the card's recording goes with the changes";

    // The recording's file is gone by now, yet the request is still sent.
    merge.previewButtonClicked();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/recorder/chapters/merge_videos").size() == 1; }));
    EXPECT_EQ(merge.videoMergeProcessingViewController(), nullptr);
}

// In the Video Flows window, Back puts the template list there, and a template chosen in it opens.
TEST_F(MergeScreenTest, BackShowsTheTemplateListInTheWindowWhereAnotherTemplateOpens) {
    registerVideoFlowsScreens();
    // Takes the fixture's services but puts the standard showTemplateList back. With the fixture's
    // own version Back would only be counted and the window would keep its content.
    const auto make = [this](std::int64_t id) -> QWidget* {
        auto s = services();
        s.showTemplateList = MergeScreenServices::standard().showTemplateList;
        return platform::makeView<VideoTemplatesMergeViewController>(id, std::move(s));
    };
    VideoTemplate chosen;
    chosen.id = 2;
    openTemplateInVideoFlows(chosen, make);
    auto* window = qobject_cast<VideoFlowsWindow*>(WindowManager::shared().window(WindowRole::videoFlows));
    ASSERT_NE(window, nullptr);
    QPointer<VideoTemplatesMergeViewController> merge =
        qobject_cast<VideoTemplatesMergeViewController*>(window->contentView());
    ASSERT_TRUE(merge);
    ASSERT_TRUE(waitUntil([&] { return merge->bottomBar() != nullptr; }));

    outside->answers = {platform::Alert::secondButtonReturn};
    merge->backButton()->click();
    EXPECT_NE(qobject_cast<VideoTemplatesListController*>(window->contentView()), nullptr);
    // The replaced screen is deleted through the event loop, so the QPointer can be expected to be
    // null only after this call.
    runDeferredDeletions();
    EXPECT_TRUE(merge.isNull()) << "the merge screen goes";

    chosen.id = 1;
    openTemplateInVideoFlows(chosen, make);
    auto* opened = qobject_cast<VideoTemplatesMergeViewController*>(window->contentView());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->viewModel()->templateID, 1);
    // A window that shows a merge flow keeps it.
    chosen.id = 2;
    // The request for template 2 is ignored because a merge flow is already shown. The check
    // compares addresses, so a new screen of the same kind would fail it.
    openTemplateInVideoFlows(chosen, make);
    EXPECT_EQ(window->contentView(), opened);

    // Closed while it shows the list, the window goes without a question and the main window
    // comes back.
    outside->answers = {platform::Alert::secondButtonReturn};
    opened->backButton()->click();
    ASSERT_NE(qobject_cast<VideoTemplatesListController*>(window->contentView()), nullptr);
    outside->alerts.clear();
    window->close();
    EXPECT_TRUE(outside->alerts.empty());
    EXPECT_EQ(WindowManager::shared().window(WindowRole::videoFlows), nullptr);
    EXPECT_TRUE(WindowManager::shared().isMainWindowVisible());
    // The window manager is shared by the whole process, so the main window is hidden again before
    // the next test.
    WindowManager::shared().hideMainWindow();
}

// First come three kinds of running work, each refusing the close with the same alert and no way
// to go on. Then nothing runs, and the close becomes a question the user can answer.
TEST_F(MergeScreenTest, TheWindowRefusesToCloseWhileWorkRuns) {
    registerVideoFlowsScreens();
    VideoTemplate chosen;
    chosen.id = 1;
    openTemplateInVideoFlows(chosen, [this](std::int64_t id) -> QWidget* {
        return platform::makeView<VideoTemplatesMergeViewController>(id, services());
    });
    auto* window = qobject_cast<VideoFlowsWindow*>(WindowManager::shared().window(WindowRole::videoFlows));
    ASSERT_NE(window, nullptr);
    auto* merge = qobject_cast<VideoTemplatesMergeViewController*>(window->contentView());
    ASSERT_NE(merge, nullptr);
    ASSERT_TRUE(waitUntil([&] { return merge->bottomBar() != nullptr; }));

    const QString busy =
        "Alert\nA Recording or uploading is in progress. Stop or Cancel the process to close the window";
    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"a card recording",
         [&] {
             outside->recording = true;
             // The recording case sets both the running recording and the mark that it belongs to
             // the flow.
             PreferenceManager::shared().recordingPreferences.isFromVideoFlow = true;
         }},
        {"an upload", [&] { outside->uploading = true; }},
        {"a card's upload box", [&] { merge->showCardProcessing(0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        outside->alerts.clear();
        EXPECT_FALSE(window->close());
        ASSERT_EQ(outside->alerts.size(), 1u);
        EXPECT_EQ(outside->alerts[0], busy);
        EXPECT_EQ(outside->flowsClosed, 0);
        // Everything a case may have set is undone after each one, also where that case did not
        // set it. Otherwise a leftover from one case could cause the refusal expected in the next.
        outside->recording = false;
        outside->uploading = false;
        PreferenceManager::shared().recordingPreferences.isFromVideoFlow = false;
        merge->closeCardProcessing(0);
    }
    // Nothing runs: Cancel keeps the flow, OK ends it.
    outside->answers = {platform::Alert::firstButtonReturn};
    EXPECT_FALSE(window->close());
    EXPECT_EQ(outside->flowsClosed, 0);
    outside->answers = {platform::Alert::secondButtonReturn};
    // The close event is refused even after OK, because the flow is ended through a service
    // instead. The fixture's service only counts, so the window is still open and has to be closed
    // on the last line.
    EXPECT_FALSE(window->close());
    EXPECT_EQ(outside->flowsClosed, 1);
    WindowManager::shared().closeWindow(WindowRole::videoFlows);
}

// Needs a real object store, since the picture's bytes are read back from it at the end. The clip
// and the picture each fail once at their registration and go through on Retry, and the two use
// different requests.
TEST_F(MergeScreenTest, FilesFromDiskUploadAndFailuresShowOnTheirCardWithRetry) {
    if (!LocalObjectStore::available() || !hasBucket()) GTEST_SKIP() << "no object store";
    auto& merge = open(1);
    merge.selectCard(2);
    // The registration fails once: the card's box shows the error with Retry.
    backend.answerJSON("POST", "/video/import", {{"status", false}, {"message", "Import refused"}}, 500, 1);
    const fs::path clip = root / "Desktop" / "tour.mp4";
    fs::create_directories(clip.parent_path());
    ASSERT_EQ(writeTestMovie(clip, 1.0).exitStatus, 0);
    outside->chosenFile = clip;
    chooseOption(Option::importVideo);
    merge.importController()->selectRow(0); // "Import from Device"
    auto* box = merge.videoProcessingViewController();
    ASSERT_NE(box, nullptr);
    // The box's noDataView is the sign of the error. The card still counts as processing while it
    // shows, so the screen stays busy until the user retries.
    ASSERT_TRUE(waitUntil([&] { return box->noDataView()->isVisible(); }));
    shot("9-import-error");
    EXPECT_TRUE(merge.isProcessing());
    box->retry();
    ASSERT_TRUE(waitUntil([&] { return !merge.isProcessing(); }, 60s));
    auto card = merge.viewModel()->templateCards[2];
    ASSERT_TRUE(card->localVideo);
    EXPECT_EQ(card->selectedOption, Option::importVideo);
    EXPECT_EQ(merge.shownContent(), merge.videoPlayer());
    EXPECT_TRUE(fs::exists(clip)) << "the user's file stays";
    // One refused request and one accepted one, which shows that Retry repeats the registration.
    EXPECT_EQ(requestsTo("/video/import").size(), 2u);
    ASSERT_TRUE(card->contentAssetID());
    EXPECT_FALSE(merge.virtualBackgroundButton()->isVisibleTo(&merge)) << "a clip from disk gets no background";

    // A picture from disk becomes the tile and is imported as a picture: registered as a local
    // file named for the moment of the import (its size in bytes), then its bytes put where the
    // answer says. A refused registration shows on the card with Retry.
    merge.selectCard(0);
    const fs::path picture = root / "Desktop" / "me.png";
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    ASSERT_TRUE(image.save(QString::fromStdString(picture.string())));
    // Measured from the file before the import, to compare with the size in the request. The 64 by
    // 48 pixels come back later as the picture's metadata in the merge body.
    const auto pictureBytes = fs::file_size(picture);
    backend.clearRequests();
    backend.answerJSON("POST", "/video/import_media_for_product_review",
                       {{"status", false}, {"message", "Picture refused"}}, 500, 1);
    outside->chosenFile = picture;
    merge.importPictureFromDisk(picture);
    ASSERT_EQ(merge.shownContent(), merge.importedImageView());
    EXPECT_FALSE(merge.importedImageView()->imageView()->image().isNull());
    auto first = merge.viewModel()->templateCards[0];
    EXPECT_EQ(first->selectedOption, Option::importImage);
    ASSERT_TRUE(waitUntil([&] { return merge.videoProcessingViewController() != nullptr; }, 30s));
    // Fetched again because this box belongs to another card and another upload. The pointer from
    // the clip's import may no longer be valid.
    box = merge.videoProcessingViewController();
    ASSERT_TRUE(waitUntil([&] { return box->noDataView()->isVisible(); }));
    box->retry();
    ASSERT_TRUE(waitUntil([&] { return first->uploadImage.has_value(); }, 30s));
    ASSERT_TRUE(waitUntil([&] { return merge.importedImageView()->progressContainerView()->isHidden(); }, 60s));
    ASSERT_TRUE(waitUntil([&] { return !merge.isProcessing(); }));
    shot("10-picture");
    EXPECT_TRUE(requestsTo("/video/import").empty()) << "a picture is not a clip to convert";
    const auto imports = requestsTo("/video/import_media_for_product_review");
    ASSERT_EQ(imports.size(), 2u) << "refused, then sent again";
    ASSERT_EQ(imports[1].parts.size(), 1u);
    // The request is multipart with a single part, whose content is a JSON array. The picture is
    // its first entry.
    const json entry = json::parse(imports[1].parts[0].content).at(0);
    EXPECT_EQ(entry["upload_type"], "local_file");
    // The name ends in a number with exactly six decimals, so "Imported Image 12.345678" matches
    // and "Imported Image 12.3" does not.
    EXPECT_TRUE(std::regex_match(entry["file_name"].get<std::string>(), std::regex("Imported Image [0-9]+\\.[0-9]{6}")))
        << entry["file_name"];
    EXPECT_EQ(entry["description"], entry["file_name"]);
    EXPECT_EQ(entry["size"], pictureBytes) << "the byte count";
    ASSERT_TRUE(first->uploadImage->bucket && first->uploadImage->key);
    // Reads the object back from the place the registration named, so the check covers the stored
    // bytes and not only the request.
    auto stored = LocalObjectStore::makeClient()->getObject(*first->uploadImage->bucket, *first->uploadImage->key);
    ASSERT_TRUE(stored.isSuccess());
    EXPECT_EQ(*stored.value(), *first->imageData) << "the picture's own bytes";
    const Dictionary body = merge.viewModel()->mergeBody(false, std::nullopt);
    EXPECT_EQ(body["asset_map"]["1"]["id"], *first->uploadImage->id) << "a video card: the sign stays positive";
    EXPECT_EQ(body["imageMetaData"][std::to_string(*first->uploadImage->id)],
              json::parse(R"({"width": 64, "height": 48})"));
}

// The picker only records its request here, and the test calls the applied callback itself. This
// lets it look at the screen between the apply and the first status answer.
TEST_F(MergeScreenTest, AVirtualBackgroundOnARecordedCardAndItsRemoval) {
    std::vector<LibraryPickRequest> pickers;
    VideoTemplatesMergeViewController::libraryPickerFactory() = [&pickers](QWidget* parent,
                                                                           LibraryPickRequest request) {
        pickers.push_back(request);
        return new QWidget(parent);
    };
    auto& merge = open(2);
    const fs::path clip = root / "Movies" / "Orbel Video" / "Orbel Video - vbg.mp4";
    std::int64_t asset = 0;
    ASSERT_NO_FATAL_FAILURE(recordCameraCard(clip, asset));
    auto* button = merge.virtualBackgroundButton();
    ASSERT_TRUE(button && button->isVisibleTo(&merge)) << "offered under a recording";
    EXPECT_EQ(button->attributedTitle()->text, "Virtual Background");
    // The way in shows a chevron, the way out a cross.
    const auto icons = [&] {
        return std::pair(merge.rightChevronImageView1()->isVisibleTo(button),
                         merge.rightChevronImageView2()->isVisibleTo(button));
    };
    ASSERT_TRUE(merge.rightChevronImageView1() && merge.rightChevronImageView2());
    EXPECT_EQ(icons(), std::pair(true, false));
    EXPECT_FALSE(merge.rightChevronImageView1()->image().isNull());
    EXPECT_FALSE(merge.rightChevronImageView2()->image().isNull());

    // Two answers are set up for the same address: the first is given once and reports progress
    // 40, the second holds from then on and reports the end. The screen therefore sees a running
    // state before the finished one.
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 52}, {"data", {{"progress", 40}}}}, 200, 1);
    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 53}, {"data", {{"text", "Ready"}}}});
    button->click();
    ASSERT_EQ(pickers.size(), 1u);
    EXPECT_EQ(pickers[0].kind, LibraryPickRequest::Kind::virtualBackground);
    EXPECT_EQ(pickers[0].videoAssetID, asset);
    const std::string withBackground = backend.baseURL() + "video/" + std::to_string(asset) + "/virtual/55.mp4";
    // The callback gets the address of the new video, the asset id as text and the background's
    // number. The player switches to that address once the status reports the end.
    pickers[0].applied(withBackground, std::to_string(asset), 55);
    EXPECT_TRUE(merge.busy()) << "the card waits for the first status";
    ASSERT_TRUE(merge.virtualBackgroundOverlay() && merge.virtualBackgroundOverlay()->isVisible());
    shot("11-virtual-background");
    ASSERT_TRUE(waitUntil([&] { return button->attributedTitle()->text == "Remove Virtual Background"; }, 15s));
    EXPECT_FALSE(merge.busy());
    EXPECT_EQ(merge.videoPlayer()->assetURL, withBackground);
    ASSERT_TRUE(merge.progressView()) << "the screen's status card";
    EXPECT_FALSE(merge.progressView()->isVisible());
    EXPECT_EQ(merge.progressView()->height(), 0) << "collapsed by the status answers";
    EXPECT_EQ(icons(), std::pair(false, true));

    // Removing asks first; Delete takes it off and the recording plays again.
    outside->answers = {platform::Alert::secondButtonReturn};
    button->click();
    EXPECT_EQ(outside->alerts.back(), "Alert\nAre you sure you want to remove virtual background for this video?");
    ASSERT_TRUE(waitUntil([&] { return button->attributedTitle()->text == "Virtual Background"; }));
    EXPECT_EQ(merge.videoPlayer()->assetURL,
              QUrl::fromLocalFile(QString::fromStdString(clip.string())).toString().toStdString());
    EXPECT_FALSE(requestsTo("/video/virtualbg/revert").empty());
    EXPECT_EQ(icons(), std::pair(true, false));
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

// With the application's own picker: an Apply the back end refuses shows nothing more and leaves
// the picker and its choice; an accepted one takes the picker away, so the card's progress shows
// and no second Apply can follow.
TEST_F(MergeScreenTest, TheLibraryPickerLeavesOnceItsBackgroundIsApplied) {
    registerTemplatePickers();
    auto& merge = open(2);
    const fs::path clip = root / "Movies" / "Orbel Video" / "Orbel Video - picker.mp4";
    std::int64_t asset = 0;
    ASSERT_NO_FATAL_FAILURE(recordCameraCard(clip, asset));
    merge.virtualBackgroundButton()->click();
    QPointer<VideoLibraryViewController> picker = qobject_cast<VideoLibraryViewController*>(merge.libraryController());
    ASSERT_TRUE(picker && picker->isVisible());
    EXPECT_EQ(picker->geometry(), merge.rect()) << "over the whole screen";
    // Replaces the picker's own alert so that a question can neither block the test nor go
    // unnoticed. The count has to stay 0 after the refusal.
    int pickerAlerts = 0;
    picker->runAlert = [&pickerAlerts](const QString&, const QString&, const QStringList&) {
        ++pickerAlerts;
        return platform::Alert::firstButtonReturn;
    };
    // More than one item is needed because the cell at index 1 is clicked next.
    ASSERT_TRUE(waitUntil([&] { return !picker->isLoading() && picker->collectionView()->numberOfItems() > 1; }));
    QTest::mouseClick(picker->cell(1), Qt::LeftButton);
    ASSERT_TRUE(picker->isHighlighted(1));

    backend.answerJSON("POST", "/video/virtualbg/apply", {{"success", false}}, 200, 1);
    // The wait below has two conditions: the request has arrived and the choice is no longer
    // applying. With the first alone, the checks could run before the refusal was handled.
    picker->applyButton()->click();
    ASSERT_TRUE(
        waitUntil([&] { return !requestsTo("/video/virtualbg/apply").empty() && !picker->choice().isApplying(); }));
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(picker->isHighlighted(1)) << "the choice stays";
    EXPECT_EQ(pickerAlerts, 0);
    EXPECT_TRUE(outside->alerts.empty());
    EXPECT_FALSE(merge.virtualBackgroundOverlay());

    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 53}, {"data", {{"text", "Ready"}}}});
    picker->applyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !picker || !picker->isVisible(); }))
        << "an accepted Apply takes the picker away";
    EXPECT_EQ(merge.libraryController(), nullptr);
    ASSERT_TRUE(merge.virtualBackgroundOverlay() && merge.virtualBackgroundOverlay()->isVisible())
        << "the card's progress shows";
    ASSERT_TRUE(waitUntil(
        [&] { return merge.virtualBackgroundButton()->attributedTitle()->text == "Remove Virtual Background"; }, 15s));
    EXPECT_EQ(requestsTo("/video/virtualbg/apply").size(), 2u);
    // The picker is hidden first and deleted later, so its end is waited for separately.
    EXPECT_TRUE(waitUntil([&] { return !picker; })) << "and deletes it";
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

// Each source of the import menu sends its event, for pictures and clips.
TEST_F(MergeScreenTest, ALibraryClipThatCarriesABackgroundOffersItsRemoval) {
    const std::int64_t asset =
        backend.addLibraryVideo({{"email", email}, {"title", "Mine"}, {"rendered", true}})["id"].get<std::int64_t>();
    const std::string address = "http://127.0.0.1:1/library/" + std::to_string(asset) + ".mp4";
    std::optional<std::int64_t> carried;
    // Captures by reference on purpose: each pick reads the value of carried set just before it,
    // so one factory serves all cases.
    VideoTemplatesMergeViewController::libraryPickerFactory() = [&](QWidget* parent, LibraryPickRequest request) {
        Video item;
        item.id = asset;
        if (carried) item.content = Contents{carried};
        request.picked(item, false, address, 0);
        return new QWidget(parent);
    };
    auto& merge = open(2);
    auto* button = merge.virtualBackgroundButton();
    struct Case {
        std::optional<std::int64_t> selectedVideo;
        const char* caption;
    };
    // Of the four values only 77 counts as a background. A missing id, -1 and 0 all give the plain
    // caption.
    for (const auto& c : {Case{77, "Remove Virtual Background"}, Case{std::nullopt, "Virtual Background"},
                          Case{-1, "Virtual Background"}, Case{0, "Virtual Background"}}) {
        SCOPED_TRACE(c.caption);
        carried = c.selectedVideo;
        merge.importVideoOptionSelected(ImportOption::orbelLibrary);
        ASSERT_EQ(merge.shownContent(), merge.videoPlayer());
        ASSERT_TRUE(button && button->isVisibleTo(&merge));
        EXPECT_EQ(button->attributedTitle()->text, c.caption);
    }
    // Removing the carried one sends it, for the library item.
    carried = 77;
    merge.importVideoOptionSelected(ImportOption::orbelLibrary);
    outside->answers = {platform::Alert::secondButtonReturn};
    button->click();
    ASSERT_TRUE(waitUntil([&] { return button->attributedTitle()->text == "Virtual Background"; }));
    const auto reverts = requestsTo("/video/virtualbg/revert");
    ASSERT_EQ(reverts.size(), 1u);
    // The whole body is compared, so an extra or renamed field fails. Here videoid is the carried
    // background video, 77, and assetId the library item.
    EXPECT_EQ(json::parse(reverts[0].body), (json{{"videoid", 77}, {"assetId", asset}}));
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

// Whether the button is offered depends on a list of refused ids that the screen builds up from
// the asset types of the picks. The cases run on one screen so the list can be seen growing.
TEST_F(MergeScreenTest, LibraryClipsOfSomeAssetTypesAreNeverOfferedAVirtualBackground) {
    // The picker stand-in answers with the item and asset type the case sets.
    Video next;
    std::int64_t nextType = 0;
    std::vector<LibraryPickRequest> pickers;
    VideoTemplatesMergeViewController::libraryPickerFactory() = [&](QWidget* parent, LibraryPickRequest request) {
        pickers.push_back(request);
        // Requests for a background are recorded but not answered, so a wrongly opened background
        // picker would show up in the count and change nothing else.
        if (request.kind != LibraryPickRequest::Kind::virtualBackground)
            request.picked(next, false, "http://127.0.0.1:1/library/" + std::to_string(*next.id) + ".mp4", nextType);
        return new QWidget(parent);
    };
    auto& merge = open(2);
    auto card = merge.viewModel()->templateCards[0];
    auto* button = merge.virtualBackgroundButton();
    ASSERT_NE(button, nullptr);
    auto pickClip = [&](std::int64_t id, std::int64_t type) {
        next = Video{};
        next.id = id;
        nextType = type;
        chooseOption(Option::importVideo);
        merge.importController()->selectRow(1); // "Import from Orbel Library"
        ASSERT_EQ(merge.shownContent(), merge.videoPlayer());
        ASSERT_EQ(card->contentAssetID(), id);
    };
    auto deleteClip = [&] {
        outside->answers = {platform::Alert::secondButtonReturn};
        merge.videoPlayer()->deleteButtonClicked();
        ASSERT_EQ(merge.shownContent(), merge.chooseFileView());
    };

    struct Case {
        std::int64_t assetType;
        bool refused;
    };
    const Case cases[] = {{6, true}, {17, true}, {18, true}, {20, true}, {19, false}, {21, false}, {0, false}};
    std::vector<std::int64_t> refusedIds;
    for (const auto& c : cases) {
        SCOPED_TRACE("asset type " + std::to_string(c.assetType));
        // Each type gets its own id, for example 5006 for type 6, so an id refused in one case
        // cannot affect the next.
        const std::int64_t id = 5000 + c.assetType;
        ASSERT_NO_FATAL_FAILURE(pickClip(id, c.assetType));
        if (c.refused) refusedIds.push_back(id);
        // The expected list grows with each refused type and is compared whole. Deleting the clip
        // from the card does not take its id out.
        EXPECT_EQ(merge.templateVideoId(), refusedIds);
        EXPECT_EQ(button->isVisibleTo(&merge), !c.refused);
        ASSERT_NO_FATAL_FAILURE(deleteClip());
    }

    // The list holds ids, not picks: the same item picked later under another type stays refused,
    // and a picture of a refused type adds its id too.
    ASSERT_NO_FATAL_FAILURE(pickClip(5006, 19));
    EXPECT_FALSE(button->isVisibleTo(&merge));
    const std::size_t opened = pickers.size();
    button->click();
    EXPECT_EQ(pickers.size(), opened) << "a refused clip opens no background picker";
    ASSERT_NO_FATAL_FAILURE(deleteClip());
    Video picture;
    picture.id = 6100;
    merge.didSelectLibraryItem(picture, true, "http://127.0.0.1:1/library/6100.png", 17);
    EXPECT_EQ(merge.templateVideoId().back(), 6100);
    EXPECT_FALSE(button->isVisibleTo(&merge));
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

// Follows a library clip through apply and removal. The difference from a recorded card is where
// the player returns to: the address the clip was picked with, not a file on disk.
TEST_F(MergeScreenTest, AVirtualBackgroundOnALibraryClipGoesToTheLibraryItem) {
    const std::int64_t asset =
        backend.addLibraryVideo({{"email", email}, {"title", "Mine"}, {"rendered", true}})["id"].get<std::int64_t>();
    const std::string address = "http://127.0.0.1:1/library/" + std::to_string(asset) + ".mp4";
    std::vector<LibraryPickRequest> pickers;
    VideoTemplatesMergeViewController::libraryPickerFactory() = [&](QWidget* parent, LibraryPickRequest request) {
        pickers.push_back(request);
        // The same factory serves both pickers. The clip request is answered at once with type 19,
        // which allows a background, and the background request is kept for the test to answer.
        if (request.kind != LibraryPickRequest::Kind::virtualBackground) {
            Video item;
            item.id = asset;
            request.picked(item, false, address, 19);
        }
        return new QWidget(parent);
    };
    auto& merge = open(2);
    chooseOption(Option::importVideo);
    merge.importController()->selectRow(1); // "Import from Orbel Library"
    ASSERT_EQ(merge.shownContent(), merge.videoPlayer());
    auto* button = merge.virtualBackgroundButton();
    ASSERT_TRUE(button && button->isVisibleTo(&merge)) << "offered under a library clip";
    EXPECT_EQ(button->attributedTitle()->text, "Virtual Background");

    backend.answerJSON("GET", "/operation_status/status_of", {{"status", 53}, {"data", {{"text", "Ready"}}}});
    button->click();
    // The first request was the pick of the clip itself, so the background's is the second, at
    // index 1.
    ASSERT_EQ(pickers.size(), 2u);
    EXPECT_EQ(pickers[1].kind, LibraryPickRequest::Kind::virtualBackground);
    EXPECT_EQ(pickers[1].videoAssetID, asset) << "the background goes to the library item";
    const std::string withBackground = backend.baseURL() + "video/" + std::to_string(asset) + "/virtual/55.mp4";
    pickers[1].applied(withBackground, std::to_string(asset), 55);
    ASSERT_TRUE(waitUntil([&] { return button->attributedTitle()->text == "Remove Virtual Background"; }, 15s));
    EXPECT_EQ(merge.videoPlayer()->assetURL, withBackground);

    // Removing it sends the library item and plays the clip as it was picked.
    outside->answers = {platform::Alert::secondButtonReturn};
    button->click();
    ASSERT_TRUE(waitUntil([&] { return button->attributedTitle()->text == "Virtual Background"; }));
    EXPECT_EQ(merge.videoPlayer()->assetURL, address);
    const auto reverts = requestsTo("/video/virtualbg/revert");
    ASSERT_EQ(reverts.size(), 1u);
    // Searches query and body together, so the check asks only that the library item's id was
    // sent.
    EXPECT_NE((reverts[0].query + reverts[0].body).find(std::to_string(asset)), std::string::npos);
    VideoTemplatesMergeViewController::libraryPickerFactory() = nullptr;
}

} // namespace
} // namespace ov::test
