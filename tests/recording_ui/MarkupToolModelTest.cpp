/*
 * Exercises the tool bar's state without any widget: the callbacks of the model append to one
 * string log, so a test checks both what was called and in which order. Tests call the model's
 * entry points, compare the drained log with the expected lines and then look at the state left
 * behind. A click only posts a notification; pausing, choosing an annotation tool and expanding
 * are separate calls that change the state. Expanding takes two calls, one that starts it and one
 * that ends it. The placement test at the end calls a static function and needs no fixture.
 */
#include "foundation/EventNames.h"
#include "foundation/NotificationNames.h"
#include "recording_ui/MarkupToolModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov::test {
namespace {

// The model with every callback recorded in one log, in order.
class MarkupToolModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The payload is either absent or a bool. any_cast throws for another type, so a
        // notification posted with a different payload fails the test instead of being logged as
        // something else.
        model.post = [this](const std::string& name, std::any object) {
            log.push_back("post " + name +
                          (object.has_value() ? (std::any_cast<bool>(object) ? " true" : " false") : ""));
        };
        model.track = [this](const std::string& event) { log.push_back("track " + event); };
        model.showShortcutsInfoView = [this](const QString& hint) { log.push_back("hint " + hint.toStdString()); };
        model.hideShortcutsView = [this](bool now) { log.push_back(now ? "hide hint now" : "hide hint later"); };
        model.showColorPalatteView = [this] { log.push_back("show palette"); };
        model.hideColorPalatteView = [this] { log.push_back("hide palette"); };
    }
    // Returns the entries since the last call and leaves the log empty, so each step of a test
    // compares only the calls it caused itself.
    std::vector<std::string> take() { return std::exchange(log, {}); }

    MarkupToolModel model;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(MarkupToolModelTest, NineToolsWithTheirImagesAndHints) {
    const auto& tools = model.tools();
    // Asserted rather than expected, because the reads below go up to index 8 and would run past a
    // shorter list.
    ASSERT_EQ(tools.size(), 9u);
    EXPECT_EQ(tools[0].shortcutsString, QString("Press Alt+S for Stop recording"));
    EXPECT_EQ(tools[4].shortcutsString.count('\n'), 2); // the pen's three lines
    EXPECT_EQ(tools[1].image, "pause");
    EXPECT_EQ(tools[1].alternateImage, "play");
    EXPECT_EQ(tools[8].alternateImage, "ellipsis");
    // Raw values match positions in the list: 8 is the last of the nine tools, and 9, one past the
    // end, gives no item instead of an enumerator that does not exist.
    EXPECT_EQ(toolItemFromRawValue(8), ToolItem::close);
    EXPECT_EQ(toolItemFromRawValue(9), std::nullopt);

    // A removed hot key leaves its button without a hint; a changed one shows its keys.
    MarkupToolModel changed([](const std::string& name) -> std::optional<QString> {
        if (name == "Eraser") return std::nullopt;
        return name == "Highlight" ? QString("Ctrl+Shift+H") : QString("Alt+X");
    });
    // Index 6 is the eraser, whose lookup returned nothing; index 4 is the pen, whose first line
    // carries the changed keys.
    EXPECT_TRUE(changed.tools()[6].shortcutsString.isEmpty());
    EXPECT_TRUE(changed.tools()[4].shortcutsString.startsWith("Press Ctrl+Shift+H for Highlight\n"));
    changed.showShortcutsInfoView = [this](const QString& hint) { log.push_back(hint.toStdString()); };
    // The hint is empty, so the model must not call the callback at all; calling it with an empty
    // string would add an entry to the log.
    changed.mouseEntered(ToolItem::eraser);
    EXPECT_TRUE(log.empty());
}

TEST_F(MarkupToolModelTest, AClickPostsItsToolsNotificationAndChangesNothingItself) {
    struct Case {
        ToolItem item;
        Log expected;
    } cases[] = {
        {ToolItem::stop, {"track macOS_Stop_Recording", "post Start / Stop Recording true"}},
        {ToolItem::pauseOrResume, {"post Pause or Resume Recording"}},
        {ToolItem::cancel, {"post Cancel Recording"}},
        {ToolItem::mouseEmphasis, {"post Mouse emphasis Window"}},
        {ToolItem::highlight, {"post Sketch Window"}},
        {ToolItem::torch, {"post Torch window"}},
        {ToolItem::eraser, {"post Eraser"}},
        {ToolItem::resetDraw, {"track macOS_ResetDraw_MarkupTool", "post resetDraw"}},
        {ToolItem::close, {"post Hide markup tool"}},
    };
    // All nine clicks go to the same model, so the checks after the loop cover their sum: even the
    // clicks on pause and close leave it unpaused and expanded.
    for (const auto& c : cases) {
        model.toolClicked(c.item);
        // The rows have no names, so a failure prints the tool's raw value to tell which one it
        // was.
        EXPECT_EQ(take(), c.expected) << static_cast<int>(c.item);
    }
    EXPECT_FALSE(model.isPaused);
    EXPECT_FALSE(model.selectedTool.has_value());
    EXPECT_TRUE(model.isExpanded);
}

TEST_F(MarkupToolModelTest, PauseTwiceFlipsThePauseButtonAndSendsPausedThenResumed) {
    model.handlePauseOrResume();
    EXPECT_TRUE(model.isPaused);
    // The pause button counts as selected while the recording is paused, so the view can draw it
    // from isSelected like the annotation tools.
    EXPECT_TRUE(model.isSelected(ToolItem::pauseOrResume));
    EXPECT_EQ(take(), (Log{"track macOS_Video_Paused_Recording", "hide palette"}));
    model.handlePauseOrResume();
    EXPECT_FALSE(model.isPaused);
    EXPECT_FALSE(model.isSelected(ToolItem::pauseOrResume));
    EXPECT_EQ(take(), (Log{"track macOS_Video_Resumed_Recording", "hide palette"}));
}

TEST_F(MarkupToolModelTest, AtMostOneAnnotationToolIsOnAndOnlyThePenShowsThePalette) {
    struct Step {
        ToolItem item;
        std::optional<ToolItem> selected;
        Log expected;
    } steps[] = {
        {ToolItem::highlight, ToolItem::highlight, {"track macOS_HighLight_Enabled_MarkupTool", "show palette"}},
        {ToolItem::highlight, std::nullopt, {"track macOS_HighLight_Disabled_MarkupTool", "hide palette"}},
        {ToolItem::highlight, ToolItem::highlight, {"track macOS_HighLight_Enabled_MarkupTool", "show palette"}},
        // The pen goes off without an event of its own.
        {ToolItem::torch, ToolItem::torch, {"track macOS_MouseFocus_Enabled_MarkupTool", "hide palette"}},
        {ToolItem::mouseEmphasis,
         ToolItem::mouseEmphasis,
         {"track macOS_MouseEmphasis_Enabled_MarkupTool", "hide palette"}},
        {ToolItem::eraser, ToolItem::eraser, {"track macOS_Eraser_Enabled_MarkupTool", "hide palette"}},
        {ToolItem::eraser, std::nullopt, {"track macOS_Eraser_Disabled_MarkupTool", "hide palette"}},
    };
    // The steps share one model and each starts from the state the previous one left. Choosing the
    // selected tool again clears it, and choosing another replaces it: the torch step starts with
    // the pen on and ends with only the torch on. Reordering the rows changes their expected
    // results.
    for (const auto& s : steps) {
        model.handleAnnotationTool(s.item);
        EXPECT_EQ(model.selectedTool, s.selected);
        EXPECT_EQ(take(), s.expected);
        for (ToolItem other : {ToolItem::mouseEmphasis, ToolItem::highlight, ToolItem::torch, ToolItem::eraser}) {
            // An empty optional equals no tool, so after a tool is switched off this demands that
            // all four are off.
            EXPECT_EQ(model.isSelected(other), s.selected == other);
        }
    }
}

TEST_F(MarkupToolModelTest, CollapsingShrinksToOneButtonAndThePenShowsItsPaletteOnlyOnceExpanded) {
    // Nine buttons of 40 points each make 360.
    EXPECT_EQ(model.fullWidth(), 360);
    // Takes the current width and returns the end values for the animation. Collapsing clears
    // isExpanded here at once, while expanding sets it only in finishToggleExpanded.
    auto target = model.toggleExpanded(360);
    EXPECT_TRUE(target.collapsing);
    EXPECT_EQ(target.width, 40);
    // Half of the 40 point width, which makes the remaining button a circle.
    EXPECT_EQ(target.cornerRadius, 20);
    EXPECT_FALSE(model.isExpanded);
    EXPECT_EQ(take(), Log{"hide hint now"});
    // The width reached tells which way the animation went: 40 leaves the bar collapsed, 360
    // further down marks it expanded.
    model.finishToggleExpanded(40);
    EXPECT_FALSE(model.isExpanded);

    // Collapsed: no hints, and the pen comes on without its palette.
    model.mouseEntered(ToolItem::close);
    model.handleAnnotationTool(ToolItem::highlight);
    // One entry only: the hover before it logged nothing, and the pen's palette is missing
    // although the pen is now selected.
    EXPECT_EQ(take(), Log{"track macOS_HighLight_Enabled_MarkupTool"});

    target = model.toggleExpanded(40);
    EXPECT_FALSE(target.collapsing);
    EXPECT_EQ(target.width, 360);
    EXPECT_EQ(target.cornerRadius, 5);
    EXPECT_FALSE(model.isExpanded); // until the animation ends
    model.finishToggleExpanded(360);
    EXPECT_TRUE(model.isExpanded);
    // The first entry comes from the start of the expansion and the second from its end, when the
    // pen selected during the collapse gets the palette it was denied.
    EXPECT_EQ(take(), (Log{"hide hint now", "show palette"}));
    model.mouseEntered(ToolItem::stop);
    EXPECT_EQ(take(), Log{"hint Press Alt+S for Stop recording"});
}

TEST_F(MarkupToolModelTest, TheMicrophoneOnlySetHasFourToolsInsetThirtyPoints) {
    // The return value tells whether the set changed: true for the switch, false when it is
    // already in place.
    EXPECT_TRUE(model.configureTools());
    EXPECT_FALSE(model.configureTools());
    EXPECT_EQ(model.shownTools(),
              (std::vector<ToolItem>{ToolItem::stop, ToolItem::pauseOrResume, ToolItem::cancel, ToolItem::close}));
    EXPECT_EQ(model.fullWidth(), 160);
    EXPECT_EQ(model.trailingInset(), 30);
    EXPECT_EQ(model.bottomInset, 30);
    // Only the shown set shrinks. The full list keeps its nine entries, so indexing it by a tool's
    // raw value still works.
    EXPECT_EQ(model.tools().size(), 9u);
    // Expanding aims at the width of the shown set, 4 x 40 = 160, and not at the full 360.
    EXPECT_EQ(model.toggleExpanded(40).width, 160);
}

TEST(MarkupToolPlacementTest, TheBarGoesUnderTheRecordedAreaElseOverItElseStaysInTheCorner) {
    struct Case {
        QRectF rect; // y up
        qreal windowHeight;
        std::optional<qreal> bottomInset;
    } cases[] = {
        {QRectF(100, 500, 800, 400), 1080, 380}, // under: its top 80 points below the area
        {QRectF(100, 100, 800, 600), 1080, 710}, // over: 10 points above the area
        {QRectF(0, 0, 1920, 1080), 1080, std::nullopt},
        {QRectF(100, 120, 800, 900), 1080, std::nullopt}, // room neither under nor over
    };
    for (const auto& c : cases) {
        // Under the area the inset is its bottom edge less 120, the 40 point bar plus an 80 point
        // gap: 500 - 120 = 380. Over it the inset is its top edge plus 10: 100 + 600 + 10 = 710.
        // In the last row under gives 120 - 120 = 0, and over would span 1030 to 1070 of 1080;
        // neither is accepted, so there is no inset and the caller keeps its own.
        EXPECT_EQ(MarkupToolModel::bottomInsetForCaptureRect(c.rect, c.windowHeight), c.bottomInset)
            << c.rect.y() << " " << c.rect.height();
    }
}

} // namespace
} // namespace ov::test
