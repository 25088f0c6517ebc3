/*
 * Drives the widgets and helpers behind a template card with synthetic clicks, hover events and
 * direct calls, then checks them through their accessors. The seek and processing tests replace
 * the outside world with small recorders whose callbacks write into local vectors, so those
 * recorders have to outlive the object under test. The player and tile tests use a local back end
 * for their addresses and spin the event loop until the answer shows. Widgets made without a
 * parent are deleted by the test itself, after its last check.
 */
#include "Tessakit/Localized.h"
#include "backend/BackendTestSupport.h"
#include "foundation/controls/Screenshots.h"
#include "library/VideoPlayerScrubber.h"
#include "platform/media/Player.h"
#include "support/LocalBackend.h"
#include "support/MediaChecks.h"
#include "support/TestSupport.h"
#include "templates/CardContentViews.h"
#include "templates/ChaseSeek.h"
#include "templates/ProcessingScreens.h"
#include "templates/StepIndicator.h"
#include "templates/VideoPlayer.h"

#include <QBuffer>
#include <QEnterEvent>
#include <QSlider>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

namespace ov {
namespace {

using namespace std::chrono_literals;
using Option = VideoTemplateCard::OptionList;
namespace fs = std::filesystem;

// --- Seeking while dragging

struct FakeSeeks {
    // Targets in the order their seeks were started. Nothing is removed from it, so its size tells
    // how many seeks have been started so far.
    std::vector<double> sought;
    // Completion callbacks of seeks that have not ended, oldest first. A seek stays in flight
    // until a test runs its callback through finishOldest().
    std::vector<std::function<void()>> pending;
    ChaseSeek::Seek seek() {
        // The lambda holds a pointer to this object, so a FakeSeeks must be declared before the
        // ChaseSeek that uses it and stay in place.
        return [this](double seconds, std::function<void()> done) {
            sought.push_back(seconds);
            pending.push_back(std::move(done));
        };
    }
    void finishOldest() {
        // Needs at least one pending seek. The callback is taken out and erased before it runs,
        // because running it can start the next seek, which appends to the same vector; calling it
        // in place could move the function while it executes.
        auto done = pending.front();
        pending.erase(pending.begin());
        done();
    }
};

TEST(ChaseSeek, OneSeekInFlightEndingOnTheLastTarget) {
    FakeSeeks seeks;
    ChaseSeek chase(seeks.seek());
    // Only 1.0 starts a seek. 2.0 and 3.0 are each replaced as the target by the next position,
    // which leaves 9.0 waiting.
    for (double t : {1.0, 2.0, 3.0, 9.0}) chase.seekSmoothly(t, true);
    EXPECT_EQ(seeks.sought, std::vector<double>{1.0}) << "the drag's later positions wait for the first seek";
    EXPECT_TRUE(chase.isSeekInProgress());
    // Ending the seek to 1.0 finds the target at 9.0 and starts that seek from inside the
    // callback. Ending the one to 9.0 finds nothing newer, so the chase stops.
    seeks.finishOldest();
    EXPECT_EQ(seeks.sought, (std::vector<double>{1.0, 9.0})) << "then straight to the newest target";
    seeks.finishOldest();
    EXPECT_FALSE(chase.isSeekInProgress());
    EXPECT_EQ(chase.chaseTime(), 9.0);

    chase.seekSmoothly(9.0, true);
    EXPECT_EQ(seeks.sought.size(), 2u) << "the same target again starts nothing";
    // The second argument says whether the item is ready. The target still moves to 4.0, so
    // chaseTime() can differ from the last position really sought.
    chase.seekSmoothly(4.0, false);
    EXPECT_EQ(seeks.sought.size(), 2u) << "an item that is not ready only keeps the target";
    EXPECT_EQ(chase.chaseTime(), 4.0);

    // 5.0 starts and 6.0 waits. When 5.0 ends, isReady answers no, so 6.0 is not sought, yet the
    // in-progress state has to be cleared or later seeks would wait for ever.
    chase.seekSmoothly(5.0, true);
    chase.seekSmoothly(6.0, true);
    chase.isReady = [] { return false; };
    seeks.finishOldest();
    EXPECT_FALSE(chase.isSeekInProgress()) << "an item that stopped being ready does not leave the seek stuck";
    chase.isReady = nullptr;
    chase.seekSmoothly(7.0, true);
    // The reset happens while the callback for 7.0 is still pending. Running that callback
    // afterwards must neither mark a seek as in progress nor start another, which is why 7.0
    // remains the last target.
    chase.reset();
    seeks.finishOldest(); // a seek of the clip before the reset ends late
    EXPECT_FALSE(chase.isSeekInProgress());
    EXPECT_EQ(seeks.sought.back(), 7.0);
}

// --- The players

void hover(QWidget* widget, bool in) {
    if (in) {
        // The event is built by hand since no real pointer moves. The position is given in the
        // widget and on the screen, and sendEvent delivers before it returns, so callers can check
        // the result at once.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
        QCoreApplication::sendEvent(widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(widget, &leave);
    }
}

TEST(TemplatePlayers, ButtonsRunOnlyTheirHandlersAndControlsFollowThePointerAndPlayback) {
    auto* player = platform::makeView<VTVideoPlayer>();
    player->resize(650, 250);
    player->show();
    // Buttons are 35 pixels square. The retake button starts at 650 - 45 = 605 and ends at 640,
    // which leaves the same margin of 10 on the right as the delete button has on the left.
    EXPECT_EQ(player->deleteBlurView()->geometry(), QRect(10, 10, 35, 35));
    EXPECT_EQ(player->bgmBlurView()->geometry(), QRect(10, 60, 35, 35));
    EXPECT_EQ(player->retakeBlurView()->geometry(), QRect(650 - 45, 10, 35, 35));
    // QRect::right() is the last pixel inside the rectangle, one less than the edge, hence the +
    // 1. The label's edge is at 595, ten pixels before the retake button at 605.
    EXPECT_EQ(player->retakeLabel()->geometry().right() + 1, 650 - 45 - 10);
    EXPECT_EQ(player->retakeLabel()->text(), "Retake");

    for (auto* button : {player->deleteButton(), player->bgmButton(), player->retakeButton()}) {
        QTest::mouseClick(button, Qt::LeftButton); // no handler: nothing happens
    }
    std::vector<std::string> clicked;
    player->deleteButtonHandler = [&] { clicked.push_back("delete"); };
    player->bgmButtonHandler = [&] { clicked.push_back("music"); };
    player->retakeButtonHandler = [&] { clicked.push_back("retake"); };
    // The clicks come in another order than the handlers were assigned, so two handlers wired to
    // each other's buttons would show up in the list.
    for (auto* button : {player->retakeButton(), player->deleteButton(), player->bgmButton()}) {
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_EQ(clicked, (std::vector<std::string>{"retake", "delete", "music"}));

    // The second call has to reuse the indicator of the first. Only direct children of the overlay
    // are counted, so a duplicate would make the size 2.
    player->showActivityIndicator();
    player->showActivityIndicator();
    EXPECT_EQ(player->controlsOverLayView()->findChildren<ActivityIndicator*>(Qt::FindDirectChildrenOnly).size(), 1u);
    EXPECT_TRUE(player->activityIndicator()->isAnimating());
    player->activityIndicator()->stopAnimating();

    EXPECT_TRUE(player->controlsShown());
    hover(player, false);
    EXPECT_FALSE(player->controlsShown());
    hover(player, true);
    EXPECT_TRUE(player->controlsShown());
    player->togglePlayPause(); // playing: the controls hide 1.3 s later even under the pointer
    EXPECT_EQ(player->currentState(), VideoPlayer::State::play);
    EXPECT_TRUE(test::waitUntil([&] { return !player->controlsShown(); }, 5s));
    player->togglePlayPause(); // pausing shows them and keeps them
    EXPECT_TRUE(player->controlsShown());
    // Waits longer than the 1.3 s hide delay, so a hide timer left over from playing would have
    // fired before the check.
    test::spinEventLoop(1500ms);
    EXPECT_TRUE(player->controlsShown());
    delete player;
}

// A card whose clip cannot be loaded (the back end answers 404 for its address) says so over the
// picture, where it stayed black at 00:00:00; a clip that loads clears it.
TEST(TemplatePlayers, AClipThatCannotBeLoadedSaysSo) {
    test::LocalBackend backend;
    ASSERT_TRUE(backend.isRunning());
    auto* player = platform::makeView<VTVideoPlayer>();
    player->resize(650, 250);
    player->show();
    EXPECT_FALSE(player->failureLabel()->isVisible());
    // Loading takes two steps: the address is set first, then load() acts on it. The same player
    // is reused below with another address.
    player->assetURL = backend.baseURL() + "media/9999.mp4";
    player->load();
    ASSERT_TRUE(test::waitUntil([&] { return player->failureLabel()->isVisible(); }, 20s))
        << "a 404 is not a black card";
    EXPECT_EQ(player->failureLabel()->text(), VideoPlayer::failureText);
    test::saveScreenshot(*player, "card-clip-not-loaded");

    const fs::path folder = test::makeTempDir("ov-card-clip");
    ASSERT_TRUE(test::writeTestMovie(folder / "clip.mp4", 1.0).succeeded());
    // The player takes an address and not a path, so the file name goes through QUrl, which adds
    // the file scheme and escapes what needs it.
    player->assetURL =
        QUrl::fromLocalFile(QString::fromStdString((folder / "clip.mp4").string())).toString().toStdString();
    player->load();
    // Checked straight after load(), before the clip is ready: the old message goes when a new
    // load begins and does not wait for its success.
    EXPECT_FALSE(player->failureLabel()->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return player->player()->isReadyToPlay(); }, 20s));
    // Gives queued events time to arrive, so a failure reported late by the first load would be
    // seen by the next check.
    test::spinEventLoop(200ms);
    EXPECT_FALSE(player->failureLabel()->isVisible());
    // The player goes before the folder, so the clip is no longer in use when its file is removed.
    delete player;
    fs::remove_all(folder);
}

// --- The picture tile and the chooser

std::string ppm() {
    std::string text = "P3\n4 3\n255\n";
    for (int i = 0; i < 12; ++i) text += "40 160 220\n";
    return text;
}

class TileTest : public test::SignedInBackendTest {
protected:
    TileTest() : SignedInBackendTest("tile@x.io", "tok-tile") {}
};

TEST_F(TileTest, LoadsOnlyARealPictureAndShowsItsStates) {
    auto* tile = platform::makeView<ImportedImageView>();
    tile->resize(650, 250);
    tile->show();
    std::vector<std::size_t> completions;
    // Keeps only the length of what the tile hands over. That is enough to tell both how often it
    // reported and whether it passed the whole body.
    auto completion = [&](const std::string& bytes) { completions.push_back(bytes.size()); };

    tile->showActivityIndicator();
    EXPECT_FALSE(tile->progressContainerView()->isVisible());
    // Without an address there is no request to wait for, so the test lets 50 ms pass and then
    // checks that the spinner still turns.
    tile->loadImage(std::nullopt, completion);
    test::spinEventLoop(50ms);
    EXPECT_TRUE(tile->activityIndicator()->isAnimating()) << "no address: nothing changes";
    test::saveScreenshot(*tile, "template-tile-fetching");

    // The body arrives complete but with status 403. The spinner stopping is the sign that the
    // load has ended; only then does an empty completion list prove anything.
    backend.answerText("GET", "/signed/expired.png", "<html>AccessDenied</html>", "application/xml", 403);
    tile->loadImage(backend.baseURL() + "signed/expired.png", completion);
    ASSERT_TRUE(test::waitUntil([&] { return !tile->activityIndicator()->isAnimating(); }));
    EXPECT_TRUE(completions.empty()) << "an error page is not the card's picture";
    EXPECT_TRUE(tile->imageView()->image().isNull());

    backend.answerText("GET", "/signed/logo.ppm", ppm(), "image/x-portable-pixmap");
    tile->showActivityIndicator();
    tile->loadImage(backend.baseURL() + "signed/logo.ppm", completion);
    ASSERT_TRUE(test::waitUntil([&] { return !completions.empty(); }));
    // The completion receives the bytes as served, 143 of them, and not the decoded picture. The
    // decoded size is checked separately on the image view.
    EXPECT_EQ(completions, std::vector<std::size_t>{ppm().size()});
    EXPECT_EQ(tile->imageView()->image().size(), QSize(4, 3));
    EXPECT_FALSE(tile->activityIndicator()->isAnimating());
    test::saveScreenshot(*tile, "template-tile-picture");

    tile->progressLabel()->setText(QStringLiteral("Uploading"));
    tile->progressContainerView()->show();
    tile->progressBar()->startAnimating();
    // One pixel wider on purpose: Qt sends no resize event when the size stays the same, and the
    // layout would then not run for the new caption.
    tile->resize(651, 250); // lays the caption out
    test::spinEventLoop(100ms);
    test::saveScreenshot(*tile, "template-tile-uploading");

    int deletes = 0;
    // The first click comes before a handler exists and must be harmless, so two clicks give a
    // count of 1.
    QTest::mouseClick(tile->deleteButton(), Qt::LeftButton);
    tile->deleteButtonHandler = [&] { ++deletes; };
    QTest::mouseClick(tile->deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deletes, 1);
    tile->deleteBlurView()->hide();
    tile->bgmBlurView()->hide();
    tile->progressContainerView()->hide();
    test::saveScreenshot(*tile, "template-tile-locked");
    delete tile;
}

TEST(ChooseFile, ChoicesFollowTheCardsOptionsInOrder) {
    // Shown on a card's area, so its shadow has somewhere to fall.
    QWidget card;
    card.resize(690, 290);
    card.setStyleSheet(QStringLiteral("background: white;"));
    // The chooser is a child of a card on the stack, whose destructor deletes it. The test must
    // therefore not delete it itself.
    auto* chooser = platform::makeView<VTChooseFileView>(&card);
    chooser->setGeometry(20, 10, 650, 250);
    card.show();
    chooser->setOptions({});
    EXPECT_TRUE(chooser->optionButtons().empty());
    test::saveScreenshot(card, "template-chooser-empty", Qt::white);

    chooser->setOptions({Option::recordScreen, Option::screenAndCam});
    // Buttons stand in the order of the options, so buttons[0] is recordScreen. Clicking the
    // second one first shows that each button reports its own option and not its turn.
    auto buttons = chooser->optionButtons();
    ASSERT_EQ(buttons.size(), 2u);
    QTest::mouseClick(buttons[0], Qt::LeftButton); // no handler: nothing
    std::vector<Option> chosen;
    chooser->buttonClickHandler = [&](Option o) { chosen.push_back(o); };
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QTest::mouseClick(buttons[0], Qt::LeftButton);
    EXPECT_EQ(chosen, (std::vector<Option>{Option::screenAndCam, Option::recordScreen}));
    EXPECT_EQ(VTChooseFileView::optionCaption(Option::screenAndCam), "Screen + Camera");
    EXPECT_STREQ(VTChooseFileView::optionIcon(Option::recordScreen), "import_video_icon");

    chooser->setOptions({Option::recordVideo, Option::importVideo, Option::importImage});
    // The list is fetched again after setOptions(), because the earlier one describes the former
    // two options and its pointers may no longer be valid.
    buttons = chooser->optionButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->size(), QSize(79, 79));
    EXPECT_EQ(chooser->stackView()->geometry().width(), 650 - 48);
    test::saveScreenshot(card, "template-chooser", Qt::white);

    chooser->resize(500, 300);
    // The decoration is inset by 14 at the left and right and by 22 at the top and bottom, so a
    // 500 by 300 chooser gives a rectangle of 472 by 256 at (14, 22).
    EXPECT_EQ(chooser->decorationRect(), QRectF(14, 22, 500 - 28, 300 - 44));
}

// --- Steps

MergeCard cardWith(std::vector<Option> options, bool locked = false) {
    // Builds a card without content. The result is a shared pointer, so a test can still fill in
    // imageData afterwards to make it count as done. Cards made here share the id 1; the tests
    // tell them apart by position.
    VideoTemplateCard card;
    card.id = 1;
    card.optionsList = std::move(options);
    card.isLocked = locked;
    return std::make_shared<VideoMergeVideoTemplateCard>(card);
}

TEST(StepIndicator, MarksAndSelection) {
    // The four cards differ in one respect each. The recordable one lists an import option first,
    // so the rec mark has to come from looking through the options and not from the first alone.
    auto locked = cardWith({Option::importImage}, true);
    auto recordable = cardWith({Option::importVideo, Option::screenAndCam});
    auto importOnly = cardWith({Option::importVideo, Option::importImage});
    auto filled = cardWith({Option::importImage});
    filled->imageData = "bytes";
    EXPECT_EQ(stepAccessory(*locked), StepAccessory::lock) << "locked, even without content";
    EXPECT_EQ(stepAccessory(*recordable), StepAccessory::rec);
    EXPECT_EQ(stepAccessory(*importOnly), StepAccessory::none);
    EXPECT_EQ(stepAccessory(*filled), StepAccessory::tick);

    StepSelection selection;
    // No errors means no report and no change of selection. With {2, 4} the selection jumps to the
    // first of them, 2, and the report carries both.
    EXPECT_FALSE(selection.showErrors({}));
    auto report = selection.showErrors({2, 4});
    ASSERT_TRUE(report);
    EXPECT_EQ(report->first, 2u);
    EXPECT_EQ(report->second, (std::vector<std::size_t>{2, 4}));
    // Clicking a step clears that step's own error and leaves the others, so {2, 4} becomes {2}.
    report = selection.click(4);
    ASSERT_TRUE(report);
    EXPECT_EQ(*report, (StepSelection::Report{4, {0}}));
    EXPECT_EQ(selection.errorIndices, std::vector<std::size_t>{2});
    EXPECT_FALSE(selection.click(4)) << "the current step again reports nothing";
}

TEST(StepIndicator, BarStripAndDot) {
    std::vector<MergeCard> cards = {cardWith({Option::recordVideo}), cardWith({Option::importImage}, true),
                                    cardWith({Option::recordScreen}), cardWith({Option::importVideo}),
                                    cardWith({Option::screenAndCam})};
    cards[3]->imageData = "x";
    auto* bar = platform::makeView<VideoTemplatesBottomBar>();
    bar->resize(650, 100);
    bar->setupPageIndicator(cards);
    bar->show();
    std::vector<std::size_t> reported;
    // Set after the strip was filled, so the list holds just the selections made from here on.
    bar->pageSelectionChanged = [&](std::size_t i) { reported.push_back(i); };
    auto* strip = bar->pageIndicator();
    // Each step takes 107 pixels and the strip adds 20, so five cards give 535 + 20 = 555.
    EXPECT_EQ(strip->collectionView()->width(), 5 * 107 + 20);
    EXPECT_EQ(strip->geometry(), QRect(72, 5, 650 - 72, 90));
    EXPECT_EQ(bar->backgroundMusicButton()->geometry(), QRect(12, 26, 48, 48));
    EXPECT_TRUE(strip->cell(0)->isSelected());

    // Selects the first index of the list and reports it like a click would, while the other steps
    // keep their place and get the error mark.
    strip->showErrors({2, 4});
    EXPECT_EQ(reported, std::vector<std::size_t>{2});
    EXPECT_FALSE(strip->cell(0)->isSelected());
    EXPECT_TRUE(strip->cell(2)->isSelected());
    EXPECT_TRUE(strip->cell(4)->isErrorIndication());
    // Called twice to check that asking for a dot already shown does no harm.
    bar->showDotIndicator();
    bar->showDotIndicator();
    EXPECT_TRUE(bar->isDotShown());
    const QRectF dot = bar->dotFrame();
    // The dot sits on the rim of the 48 pixel music button, 60 degrees above the horizontal. With
    // centre (24, 24) and radius 24, x is 24 + 12 = 36 and y is 24 - 20.78 = 3.22.
    EXPECT_NEAR(dot.x(), 36, 0.01);
    EXPECT_NEAR(dot.y(), 24 - 24 * std::sqrt(3.0) / 2, 0.01);
    test::saveScreenshot(*bar, "template-bottom-bar-errors");

    // One click does both jobs: it moves the selection from 2 to 4, which is reported, and takes
    // the error mark off 4.
    QTest::mouseClick(strip->cell(4), Qt::LeftButton);
    EXPECT_EQ(reported, (std::vector<std::size_t>{2, 4}));
    EXPECT_FALSE(strip->cell(4)->isErrorIndication());
    EXPECT_TRUE(strip->cell(4)->isSelected());
    bar->hideDotIndicator();
    test::saveScreenshot(*bar, "template-bottom-bar");
    delete bar;

    auto* empty = platform::makeView<VideoTemplatesBottomBar>();
    empty->setupPageIndicator({});
    // Without steps only the fixed 20 pixels are left: 0 * 107 + 20.
    EXPECT_EQ(empty->pageIndicator()->collectionView()->width(), 20);
    delete empty;
}

// --- Processing screens

// The application's own texts, as the shell selects them at launch.
struct ApplicationTexts {
    // The old table is copied before the global one is changed, and the destructor puts it back
    // even when a failed ASSERT leaves the test early. It is declared first in a test so that
    // widgets built later find these texts.
    ApplicationTexts() : saved(Tessakit::localised) { Tessakit::localised.fileName = Tessakit::applicationTableName; }
    ~ApplicationTexts() { Tessakit::localised = saved; }
    Tessakit::Localised saved;
};

TEST(ProcessingScreens, CardUploadBoxErrorAndRetry) {
    ApplicationTexts texts;
    auto* box = platform::makeView<VideoProcessingViewController>();
    box->resize(650, 650);
    box->show();
    box->progressLoader()->setProgress(0.6, false);
    test::saveScreenshot(*box, "template-card-upload-progress");
    box->showError("The upload failed.", ErrorType::noNetwork);
    // Must stop the test on failure, since the button is dereferenced further down.
    ASSERT_NE(box->closeButton(), nullptr);
    EXPECT_TRUE(box->noDataView()->isVisible());
    test::saveScreenshot(*box, "template-card-upload-error");
    int retries = 0;
    box->retryHandler = [&] { ++retries; };
    // Stands for pressing the retry button. One press reports the retry, removes the error and its
    // close button, and takes the progress from 0.6 back to 0 for the new attempt.
    box->noDataView()->actionButtonClicked();
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(box->noDataView()->isVisible());
    EXPECT_FALSE(box->closeButton()->isVisible());
    EXPECT_EQ(box->progressLoader()->progress(), 0);
    delete box;
}

// Writes down what a processing screen asks for, as short texts that can be compared in order. Its
// callbacks point back to it, so it has to outlive the screen.
struct ProcessingLog {
    std::vector<std::string> events;
    // Empty until the screen sets the flag, so a test can tell "set to false" from "not touched".
    std::optional<bool> flagsRunning;
    // The answer to the cancel question. It is read when the question is asked, so a test can
    // change it after handing out the actions.
    bool confirm = false;
    ProcessingActions actions() {
        return {[this](const std::string& url, std::int64_t id, std::optional<std::int64_t> page) {
                    events.push_back("preview " + url + " " + std::to_string(id) + " " +
                                     (page ? std::to_string(*page) : "-"));
                },
                [this](std::int64_t id) { events.push_back("page " + std::to_string(id)); },
                [this] { events.push_back("end"); }, [this] { return confirm; }};
    }
    VideoFlowFlags flags() {
        return {[this](bool v) { flagsRunning = v; }, [](bool) {}};
    }
};

// The percentage is a whole number from 0 to 100, which the screen turns into a fraction: 45
// becomes a progress of 0.45. Leaving out the address means the status carries none.
AWSVideoProcessingStatus statusOf(AWSVideoConvertionStatus s, int percentage, std::optional<std::string> url = {}) {
    AWSVideoProcessingStatus status;
    status.status = s;
    status.percentage = percentage;
    status.processingMessage = "Processing";
    status.videoURL = std::move(url);
    return status;
}

TEST(ProcessingScreens, MergeProcessingFinishesCancelsAndFails) {
    ApplicationTexts texts;
    struct Case {
        const char* what;
        std::optional<std::string> assetID;
        std::optional<std::string> videoURL;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"an address opens the preview",
         "42",
         "https://v.example.com/42",
         {"preview https://v.example.com/42 42 31", "end"}},
        {"no address opens the video's page", "42", std::nullopt, {"page 42", "end"}},
        {"a non-numeric id gives the preview id 0",
         "x1",
         "https://v.example.com/1",
         {"preview https://v.example.com/1 0 31", "end"}},
        {"no merged id yet: nothing", std::nullopt, "https://v.example.com/1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ProcessingLog log;
        // A new screen and log for each case, so events of one cannot leak into the next. The 31
        // is the page that comes back at the end of the preview events.
        auto* screen = platform::makeView<VTProcessingMediaViewController>(1, true, 31);
        screen->actions = log.actions();
        screen->flags = log.flags();
        screen->assetID = c.assetID;
        screen->updateProcessingStatus(statusOf(AWSVideoConvertionStatus::processing, 45));
        EXPECT_DOUBLE_EQ(screen->progressIndicator()->progress(), 0.45);
        EXPECT_EQ(screen->statusLabel()->text(), "Processing");
        // The events are compared directly after this call without waiting, so the screen has to
        // run its actions before it returns.
        screen->updateProcessingStatus(statusOf(AWSVideoConvertionStatus::success, 100, c.videoURL));
        EXPECT_EQ(log.events, c.events);
        delete screen;
    }

    ProcessingLog log;
    // This screen gets neither a page nor an assetID. That is why the delete handler receives an
    // empty id at the end.
    auto* screen = platform::makeView<VTProcessingMediaViewController>(1, true, std::nullopt);
    screen->actions = log.actions();
    screen->flags = log.flags();
    screen->show();
    std::vector<std::optional<std::string>> deleted;
    screen->deleteMergeVideoHandler = [&](const std::optional<std::string>& id) { deleted.push_back(id); };
    screen->updateProcessingStatus(statusOf(AWSVideoConvertionStatus::converting, 30));
    test::saveScreenshot(*screen, "template-merge-processing");
    // log.confirm is still false here, so nothing is deleted and the next status still moves the
    // progress, from 0.3 to 0.6.
    screen->dismissVC(); // "Dismiss": processing goes on
    EXPECT_TRUE(deleted.empty());
    screen->updateProcessingStatus(statusOf(AWSVideoConvertionStatus::converting, 60));
    EXPECT_DOUBLE_EQ(screen->progressIndicator()->progress(), 0.6);

    screen->showError(OVError("The merge failed.", ErrorType::general, 500));
    EXPECT_EQ(log.flagsRunning, false);
    ASSERT_NE(screen->closeButton(), nullptr);
    EXPECT_TRUE(screen->noDataView()->isVisible());
    test::saveScreenshot(*screen, "template-merge-error");
    int retries = 0;
    screen->retryHandler = [&] { ++retries; };
    screen->noDataView()->actionButtonClicked();
    EXPECT_EQ(retries, 1);
    EXPECT_FALSE(screen->closeButton()->isVisible());
    EXPECT_TRUE(screen->cancelButton()->isVisible());

    // A confirmed cancel may destroy the screen or only hide it, so a guarded pointer is needed to
    // look at it afterwards. QPointer becomes null when its object is deleted.
    QPointer<VTProcessingMediaViewController> alive(screen);
    log.confirm = true;
    screen->dismissVC();
    EXPECT_EQ(deleted, std::vector<std::optional<std::string>>{std::nullopt}) << "the merge had not answered";
    EXPECT_TRUE(alive.isNull() || alive->isHidden()) << "the screen goes";
    // Frees the screen if it still exists. If it is already gone the pointer is null, and deleting
    // null does nothing.
    delete alive.data();
}

} // namespace
} // namespace ov
