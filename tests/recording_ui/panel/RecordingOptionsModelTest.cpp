// The options panel's logic without a window: when start may be pressed and what it does, the
// speed line, the screen modes, which panel acts on a recording and what it does with a
// processing status; the level bar's steps, the time badge's text, the upload strip's figures
// and the indicator's rows.
#include "recording_ui/AudioVisualisationView.h"
#include "recording_ui/RecordingIndicationView.h"
#include "recording_ui/RecordingOptionsModel.h"
#include "recording_ui/TimerView.h"
#include "upload/UploadProgressView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov::test {
namespace {

using namespace RecordingOptionsModel;

// The three low bits of the counter stand for the three sources, so 0 to 7 covers every
// combination: 5, for instance, is screen and microphone without the camera. Only 0, with no
// source on, must leave start disabled.
TEST(RecordingOptionsModelTest, StartIsEnabledExactlyWhenASourceIsOn) {
    for (int bits = 0; bits < 8; ++bits) {
        const bool screen = bits & 1, camera = bits & 2, microphone = bits & 4;
        EXPECT_EQ(canStart(screen, camera, microphone), bits != 0) << bits;
    }
}

// Each upper bound belongs to the lower rank: exactly 2 is still bad and exactly 10 is still good,
// so turning a > into a >= shows up in those rows. NaN compares false with any bound, and its row
// pins the answer to bad whichever way the comparisons are written.
TEST(RecordingOptionsModelTest, MeasuredSpeedsAreRankedAtTheirBoundaries) {
    const struct {
        double mbps;
        InternetSpeed rank;
    } cases[] = {{0, InternetSpeed::bad},
                 {2, InternetSpeed::bad},
                 {2.1, InternetSpeed::good},
                 {10, InternetSpeed::good},
                 {10.1, InternetSpeed::fast},
                 {-1, InternetSpeed::bad},
                 {std::numeric_limits<double>::quiet_NaN(), InternetSpeed::bad}};
    for (const auto& c : cases) EXPECT_EQ(rankOfMeasuredSpeed(c.mbps), c.rank) << c.mbps;
}

// The unmeasured row expects a default QColor, which is invalid and not equal to black, so a line
// that says nothing must not carry a colour either. The rank is kept apart from the description,
// which therefore ends in a space where a rank follows.
TEST(RecordingOptionsModelTest, SpeedLinesNameTheRankInItsColour) {
    const struct {
        InternetSpeed speed;
        const char* text;
        const char* rank;
        QColor color;
    } cases[] = {{InternetSpeed::none, "You have no internet connection", "", QColor(255, 59, 48)},
                 {InternetSpeed::bad, "The internet speed is ", "bad", QColor(255, 59, 48)},
                 {InternetSpeed::good, "The internet speed is ", "good", QColor(255, 149, 0)},
                 {InternetSpeed::fast, "The internet speed is ", "fast", QColor(0x34, 0xB3, 0x6A)},
                 // Connected, nothing measured: no claim about the speed.
                 {InternetSpeed::unmeasured, "", "", QColor()}};
    for (const auto& c : cases) {
        const auto line = speedLine(c.speed);
        EXPECT_EQ(line.description.toStdString(), c.text);
        EXPECT_EQ(line.rank.toStdString(), c.rank);
        EXPECT_EQ(line.color, c.color) << rawText(c.speed);
    }
}

TEST(RecordingOptionsModelTest, ScreenModesOfferTheirSecondaryButtonFullScreenOnlyWithTwoDisplays) {
    for (const bool two : {false, true}) {
        const auto items = screenModeItems(two, ScreenRecordingMode::window);
        // An ASSERT, because the indexing below would read past the end of a shorter list.
        ASSERT_EQ(items.size(), 3u);
        EXPECT_EQ(items[0].name, "Full screen");
        EXPECT_EQ(items[0].id, "1");
        // With one display the button text is an empty optional and not an empty string: there is
        // no display to choose between, so the item has no secondary button.
        EXPECT_EQ(items[0].additionalInfoButtonText, two ? std::optional<QString>("Select Display") : std::nullopt);
        EXPECT_EQ(items[1].name, "Window");
        EXPECT_EQ(items[1].additionalInfoButtonText, "Select app");
        EXPECT_EQ(items[2].name, "Custom size");
        EXPECT_EQ(items[2].additionalInfoButtonText, "Select area");
        EXPECT_FALSE(items[0].isSelected);
        EXPECT_TRUE(items[1].isSelected);
        // any_cast throws unless the stored type is exactly ScreenRecordingMode, so a model that
        // stored the mode as a plain number would fail here.
        EXPECT_EQ(std::any_cast<ScreenRecordingMode>(items[2].associatedObject), ScreenRecordingMode::customSize);
    }
    // With the mode left out, the default argument selects full screen.
    EXPECT_TRUE(screenModeItems(false)[0].isSelected);
}

TEST(RecordingOptionsModelTest, StartShowsTheAlertWhileUploadingAndTheChooserForTwoDisplays) {
    // The rows fix the order of the checks. A running upload wins even without a delegate (second
    // row), a missing delegate then stops everything else (third row), and the chooser needs both
    // the screen source and two displays; one of these alone starts at once.
    const struct {
        bool uploading, delegate, screen, twoDisplays;
        StartAction action;
    } cases[] = {
        {true, true, true, true, StartAction::uploadInProgressAlert},
        {true, false, false, false, StartAction::uploadInProgressAlert},
        {false, false, true, false, StartAction::nothing},
        {false, true, true, true, StartAction::showChooser},
        {false, true, true, false, StartAction::startRecording},
        {false, true, false, true, StartAction::startRecording}, // camera or microphone only
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startAction(c.uploading, c.delegate, c.screen, c.twoDisplays), c.action)
            << c.uploading << c.delegate << c.screen << c.twoDisplays;
    }
}

// The message and the percentage are the same for every row of the table below, so a difference in
// the reaction comes from the kind of status or from the flags.
AWSVideoProcessingStatus statusOf(AWSVideoConvertionStatus kind) {
    AWSVideoProcessingStatus status;
    status.status = kind;
    status.processingMessage = "Processing";
    status.percentage = 40;
    return status;
}

TEST(RecordingOptionsModelTest, OnlyTheOwnerActsOnAStatusAndSuccessOpensWhatThereIs) {
    using Open = StatusReaction::Open;
    const auto success = AWSVideoConvertionStatus::success;
    const auto converting = AWSVideoConvertionStatus::converting;
    const auto failed = AWSVideoConvertionStatus::failed;
    // The first six columns up to the asset are the input, the rest is the expected reaction.
    // Ownership is decided first: a panel that does not own the recording gets false everywhere.
    // The flow flag then splits owners into those that show and open, and those that only forward.
    // For an owner of an ordinary recording, a local copy is preferred to the web page, and a
    // failure shows its status without finishing the processing.
    const struct {
        AWSVideoConvertionStatus status;
        bool owns, videoFlow, localCopy;
        std::int64_t asset;
        bool progress, finish;
        Open open;
        bool forward, complete, videoFlowsEvent;
    } cases[] = {
        // Ordinary recordings.
        {converting, true, false, false, 7, true, false, Open::nothing, false, false, false},
        {failed, true, false, true, 7, true, false, Open::nothing, false, false, false},
        {success, true, false, true, 7, true, true, Open::preview, false, false, false},
        {success, true, false, false, 7, true, true, Open::webPage, false, false, false},
        {success, true, false, false, 0, true, true, Open::nothing, false, false, false},   // no page for id 0
        {success, false, false, true, 7, false, false, Open::nothing, false, false, false}, // another panel's
        // Template recordings: forwarded; the success event only with success.
        {converting, true, true, false, 7, false, false, Open::nothing, true, false, false},
        {success, true, true, false, 0, false, false, Open::nothing, true, true, true},
        {success, false, true, false, 7, false, false, Open::nothing, false, false, false},
    };
    for (const auto& c : cases) {
        const auto r = reactionToStatus(statusOf(c.status), c.owns, c.videoFlow, c.localCopy, c.asset);
        // Built once and streamed into each check below, so a failure names the row's whole input.
        const auto what = ::testing::Message() << static_cast<int>(c.status) << " owns " << c.owns << " flow "
                                               << c.videoFlow << " copy " << c.localCopy << " asset " << c.asset;
        EXPECT_EQ(r.showProgress, c.progress) << what;
        EXPECT_EQ(r.finishProcessing, c.finish) << what;
        EXPECT_EQ(r.open, c.open) << what;
        EXPECT_EQ(r.forwardStatus, c.forward) << what;
        EXPECT_EQ(r.forwardCompletion, c.complete) << what;
        EXPECT_EQ(r.sendVideoFlowsSuccess, c.videoFlowsEvent) << what;
    }
}

TEST(RecordingOptionsModelTest, ARecordingHasOneOwningPanel) {
    // Panels 1 (shown, the home screen's) and 2 (the template flow's, never shown) see each
    // "Recording did begin" in turn; `candidate` is what each panel passes.
    struct Case {
        // Printed on failure, so it has to tell the cases apart.
        const char* what;
        std::optional<std::uint64_t> pressed; // whose start button armed it
        bool homeIsCandidate;                 // an ordinary recording: the shown panel is
        bool templateFirst;                   // the order the panels are told
        std::uint64_t owner;
    };
    const Case cases[] = {
        {"home's button", 1, true, false, 1},        {"home's button, told second", 1, true, true, 1},
        {"a hot key", std::nullopt, true, true, 1},  {"a template recording", std::nullopt, false, false, 2},
        {"template's own start", 2, false, true, 2},
    };
    // Raised before each case, so that the panels are told of a recording id not used by an
    // earlier case.
    std::uint64_t recording = 100;
    for (const auto& c : cases) {
        RecordingOwnership ownership;
        // Without a press nothing is armed and the candidate flag alone decides, as with the hot
        // key and the template recording.
        if (c.pressed) ownership.startPressed(*c.pressed);
        ++recording;
        // Exactly one of the two panels is the candidate. Swapping the order checks that a panel
        // told first does not take a recording merely for being first: in "told second", panel 2
        // hears of it first, must decline, and panel 1 still gets it.
        std::vector<std::pair<std::uint64_t, bool>> order = {{1, c.homeIsCandidate}, {2, !c.homeIsCandidate}};
        if (c.templateFirst) std::swap(order[0], order[1]);
        int owners = 0;
        for (const auto& [panel, candidate] : order) {
            const bool owns = ownership.recordingDidBegin(recording, panel, candidate);
            // A bool adds 0 or 1, so the sum catches both no owner and two owners.
            owners += owns;
            EXPECT_EQ(owns, panel == c.owner) << c.what << " panel " << panel;
        }
        EXPECT_EQ(owners, 1) << c.what;
        EXPECT_TRUE(ownership.owns(c.owner)) << c.what;
        // 3 minus the owner is the other panel: 2 for 1, and 1 for 2.
        EXPECT_FALSE(ownership.owns(3 - c.owner)) << c.what;
    }
}

// The press by panel 2 outweighs its candidate flag of false for recording 1, and is used up by
// it. For recording 2 the same call with the same flag is therefore refused, and the candidate,
// panel 1, takes it.
TEST(RecordingOptionsModelTest, APressBelongsToTheNextRecordingOnly) {
    RecordingOwnership ownership;
    ownership.startPressed(2);
    EXPECT_TRUE(ownership.recordingDidBegin(1, 2, false));
    EXPECT_FALSE(ownership.recordingDidBegin(1, 1, true)) << "the same recording keeps its owner";
    // The next recording comes from a hot key: the shown panel takes it.
    EXPECT_FALSE(ownership.recordingDidBegin(2, 2, false));
    EXPECT_TRUE(ownership.recordingDidBegin(2, 1, true));
}

TEST(RecordingOptionsModelTest, LevelBarMovesInTenthsWithItsColourAndDuration) {
    // The level is clamped to 0 to 1 and rounded to a tenth: 0.64 gives 0.6, 0.66 gives 0.7, 1.7
    // gives 1, and NaN counts as 0. Colour, duration and key follow the rounded value, so 0.66 is
    // already high while 0.64 is not, and 0.04 gets the shorter duration of an empty bar.
    const struct {
        double level;
        double shown;
        int durationMs;
        bool high;
        const char* key;
    } cases[] = {
        {0.64f, 0.6, 200, false, "backgroundColor - 0.6"},    {0.66f, 0.7, 200, true, "backgroundColor - 0.7"},
        {0.6, 0.6, 200, false, "backgroundColor - 0.6"},      {0, 0, 100, false, "backgroundColor - 0"},
        {0.04f, 0, 100, false, "backgroundColor - 0"},        {1, 1, 200, true, "backgroundColor - 1"},
        {1.7, 1, 200, true, "backgroundColor - 1"},           {-0.3, 0, 100, false, "backgroundColor - 0"},
        {std::nan(""), 0, 100, false, "backgroundColor - 0"},
    };
    for (const auto& c : cases) {
        const auto s = AudioVisualisationView::step(c.level);
        EXPECT_DOUBLE_EQ(s.level, c.shown) << c.level;
        EXPECT_EQ(s.durationMs, c.durationMs) << c.level;
        EXPECT_EQ(s.isHigh, c.high) << c.level;
        EXPECT_EQ(s.animationKey, c.key) << c.level;
    }
    // 30 times 0.7 is 21, compared with a tolerance for rounding in the product.
    EXPECT_DOUBLE_EQ(AudioVisualisationView::filledHeight(30, 0.7), 21);
}

TEST(RecordingOptionsModelTest, TimeIsShownAsHoursMinutesAndSeconds) {
    // Fractions are cut off and not rounded: 59.9 stays at 59 seconds, and 3661.5 is one hour, one
    // minute and one second. Hours have no upper limit and grow to three digits at 360000 seconds,
    // while negative and NaN input reads as zero.
    const struct {
        double seconds;
        const char* text;
    } cases[] = {{0, "00:00:00"},      {59.9, "00:00:59"},    {61, "00:01:01"}, {3600, "01:00:00"},
                 {3661.5, "01:01:01"}, {360000, "100:00:00"}, {-5, "00:00:00"}, {std::nan(""), "00:00:00"}};
    for (const auto& c : cases) EXPECT_EQ(TimerView::formatTime(c.seconds).toStdString(), c.text) << c.seconds;
}

TEST(RecordingOptionsModelTest, UploadStripShowsTheWholePercentAndABarWithinItsContainer) {
    // The text and the bar treat the same value differently. The text drops the fraction but not
    // the excess, so 130 reads "130%"; the bar keeps the fraction, 42.7, but is held between 0 and
    // its container. The container is 100 wide here, so width and percentage are the same number.
    const struct {
        double progress;
        const char* text;
        double width;
    } cases[] = {{42.7, "42%", 42.7}, {0, "0%", 0},   {100, "100%", 100},
                 {130, "130%", 100},  {-3, "-3%", 0}, {std::nan(""), "0%", 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(UploadProgressView::percentageText(c.progress).toStdString(), c.text) << c.progress;
        EXPECT_DOUBLE_EQ(UploadProgressView::barWidth(100, c.progress), c.width) << c.progress;
    }
}

// The expected icon sizes differ per source, 25 for the camera and 28 for the other two, and the
// vectors compare whole rows, so a changed icon name, size or order fails.
TEST(RecordingOptionsModelTest, IndicatorRowsFollowTheSourcesInOrder) {
    using Row = RecordingIndicationView::Row;
    EXPECT_TRUE(RecordingIndicationView::rowsFor(false, false, false).empty());
    EXPECT_EQ(RecordingIndicationView::rowsFor(false, false, true),
              (std::vector<Row>{{"Microphone", "mic_option", 28}}));
    EXPECT_EQ(RecordingIndicationView::rowsFor(true, true, true),
              (std::vector<Row>{
                  {"Screen", "camera_option", 28}, {"Camera", "webcam_on", 25}, {"Microphone", "mic_option", 28}}));
    EXPECT_EQ(RecordingIndicationView::rowSpacing(0), 5);
    EXPECT_EQ(RecordingIndicationView::rowSpacing(1), 9);
    EXPECT_EQ(RecordingIndicationView::rowSpacing(2), 10);
    // Icons keep their shape inside their box.
    EXPECT_EQ(RecordingIndicationView::fitted({40, 20}, 28), QSizeF(28, 14));
    // The longer side is scaled to the box and the other follows: 28 / 40 is 0.7, so 20 becomes
    // 14. Icons smaller than the box are enlarged, as 10 to 25 below.
    EXPECT_EQ(RecordingIndicationView::fitted({20, 40}, 28), QSizeF(14, 28));
    EXPECT_EQ(RecordingIndicationView::fitted({10, 10}, 25), QSizeF(25, 25));
}

} // namespace
} // namespace ov::test
