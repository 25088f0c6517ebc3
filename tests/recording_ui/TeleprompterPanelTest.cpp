#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/PreferenceManager.h"
#include "foundation/RecordingPhase.h"
#include "foundation/controls/Screenshots.h"
#include "platform/UserDefaults.h"
#include "recording_ui/TeleprompterPanel.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// A clock the test steps by hand.
class SteppedClock final : public TeleprompterClock {
public:
    // Replaces any earlier callback, so one scroll at most is ticking.
    void startTicking(std::function<void()> tick) override { tick_ = std::move(tick); }
    void stopTicking() override { tick_ = nullptr; }
    bool isTicking() const override { return tick_ != nullptr; }
    // Holds one piece of work: a second call replaces the first. delay_ is kept after the work has
    // run or been cancelled, so a test can still read what was asked for.
    void schedule(std::chrono::milliseconds delay, std::function<void()> work) override {
        delay_ = delay;
        work_ = std::move(work);
    }
    void cancelScheduled() override { work_ = nullptr; }
    bool hasScheduled() const override { return work_ != nullptr; }

    // Does nothing while the clock is stopped, so a test may tick a paused panel without asking
    // isTicking() first.
    void tick(int times) {
        for (int i = 0; i < times && tick_; ++i) tick_();
    }
    // Empties work_ before the call, so the work may schedule again without its new entry being
    // wiped, and firing twice runs it once. After cancelScheduled() there is nothing to run.
    void fireScheduled() {
        auto work = std::move(work_);
        work_ = nullptr;
        if (work) work();
    }
    std::chrono::milliseconds delay_{0};

private:
    std::function<void()> tick_;
    std::function<void()> work_;
};

// A script list that only records who listens.
class ListStandIn final : public TpScriptList {
public:
    using TpScriptList::TpScriptList;
};

// Pictures are taken over a grey desktop, as the see-through window shows.
const QColor desktop(0x55, 0x6b, 0x7d);

class TeleprompterPanelTest : public ::testing::Test {
public: // the cases of a table reach into the fixture
    // The stored speed and silence setting go first, so that a panel built below starts from the
    // defaults whatever an earlier run left behind.
    void SetUp() override {
        for (const char* key : {Defaults::scrollSpeed.key, Defaults::isPauseOnSilence.key}) {
            platform::UserDefaults::standard().remove(key);
        }
        // Sets the live level, despite the name; the level it is compared with comes from the
        // panel's reference slider.
        setReferenceNoiseLevel(0.5f);
        TeleprompterPanel::makeScriptList = [](QWidget* parent) { return new ListStandIn(parent); };
        host.resize(1280, 720);
        auto stepped = std::make_unique<SteppedClock>();
        // Taken before the move below, which leaves the unique_ptr empty. The panel owns the clock
        // from then on, so this pointer is valid for as long as the panel is.
        clock = stepped.get();
        panel = platform::makeView<TeleprompterPanel>(&host, std::move(stepped));
        // The callbacks read the fixture's flags when called, so a test can flip recording or
        // armed in the middle of a case.
        panel->isRecordingInProgress = [this] { return recording; };
        panel->hasRecording = [this] { return armed; };
        panel->startMicrophonePreview = [this] { ++microphoneStarts; };
        panel->stopMicrophonePreview = [this] { ++microphoneStops; };
        // The second rectangle is 54 x 54, 10 right of the host's centre (640 + 10) and 23 above
        // its bottom (720 - 23 - 54 = 643).
        panel->layoutIn(host.rect(), QRect(650, 643, 54, 54));
        host.show();
    }
    // The factory is static and would otherwise reach tests outside this fixture.
    void TearDown() override { TeleprompterPanel::makeScriptList = nullptr; }

    // The click toggles, so call this with the teleprompter off.
    void switchOn() {
        QTest::mouseClick(panel->tpEnable(), Qt::LeftButton);
        ASSERT_TRUE(panel->isTeleprompterOn());
    }
    // Needs an open list: the panel is its delegate until a choice is reported. The list is hidden
    // first and the choice reported after.
    void choose(const std::string& content) {
        ASSERT_EQ(panel->controller()->delegate, panel);
        panel->controller()->hide();
        panel->controller()->delegate->didSelectScript(content);
    }

    QWidget host;
    TeleprompterPanel* panel = nullptr;
    SteppedClock* clock = nullptr;
    bool recording = false;
    bool armed = false;
    int microphoneStarts = 0;
    int microphoneStops = 0;
};

TEST_F(TeleprompterPanelTest, SwitchingOnShowsTheListThenAScriptScrolls) {
    EXPECT_FALSE(panel->isTeleprompterOn());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(panel->speedSlider()->value(), 5);
    EXPECT_EQ(panel->fontSizeSlider()->value(), 24);
    EXPECT_EQ(panel->lineSpaceSlider()->value(), 5);
    EXPECT_TRUE(panel->stopOnSilence()->isSelected());
    EXPECT_TRUE(panel->referenceSlider()->isEnabled());
    // The panel takes the full width of the host and its top 400.
    EXPECT_EQ(panel->geometry(), QRect(0, 0, 1280, 400));

    switchOn();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->controller()->isVisible());
    // Centred across the panel, (1280 - 500) / 2 = 390, and down to its lower edge, 60 + 340 =
    // 400.
    EXPECT_EQ(panel->controller()->geometry(), QRect(390, 60, 500, 340));
    EXPECT_FALSE(panel->stackViewTp()->isVisible());
    saveScreenshot(host, "teleprompter-choosing", desktop);

    choose("Hello");
    // Three line breaks are added behind the script.
    EXPECT_EQ(panel->textView()->text(), "Hello\n\n\n");
    // The panel lets go of the list once the choice is in.
    EXPECT_EQ(panel->controller()->delegate, nullptr);
    EXPECT_TRUE(panel->stackViewTp()->isVisible());
    const double height = panel->textView()->textHeight();
    EXPECT_GT(height, 24);
    EXPECT_DOUBLE_EQ(panel->model().offset, height) << "starts one text height lower";
    EXPECT_EQ(microphoneStarts, 1) << "pause on silence measures the microphone";

    clock->tick(100); // the live level (0.5) is over the reference (0.3): it moves 50 per second
    // One tick moves a tenth of the speed: at speed 5 that is 0.5, so 100 ticks give 50.
    EXPECT_NEAR(panel->model().offset, height - 50, 1e-9);
    saveScreenshot(host, "teleprompter-scrolling", desktop);

    setReferenceNoiseLevel(0.1f); // silence
    clock->tick(100);
    // The clock still ticks in silence; the offset just stays where it was.
    EXPECT_NEAR(panel->model().offset, height - 50, 1e-9);
    saveScreenshot(host, "teleprompter-paused", desktop);

    // Speed 7 from the slider applies at the next tick and is stored once.
    panel->speedSlider()->setValue(7);
    setReferenceNoiseLevel(0.6f);
    clock->tick(10);
    // Ten ticks of 0.7 add 7 to the 50 already scrolled. The silent ticks between added nothing.
    EXPECT_NEAR(panel->model().offset, height - 57, 1e-9);
    EXPECT_EQ(platform::UserDefaults::standard().doubleValue(Defaults::scrollSpeed.key), 7.0);
}

TEST_F(TeleprompterPanelTest, PauseOnSilenceSwitchAndReferenceSlider) {
    switchOn();
    choose("Hello");
    // Earlier steps may have stopped the preview too, so the difference counts and not the total.
    const int stopsBefore = microphoneStops;
    QTest::mouseClick(panel->stopOnSilence(), Qt::LeftButton);
    EXPECT_FALSE(panel->referenceSlider()->isEnabled());
    EXPECT_EQ(microphoneStops, stopsBefore + 1);
    EXPECT_EQ(platform::UserDefaults::standard().boolValue(Defaults::isPauseOnSilence.key), false);
    setReferenceNoiseLevel(0.0f);
    const double before = panel->model().offset;
    clock->tick(10);
    EXPECT_NEAR(panel->model().offset, before - 5, 1e-9) << "without pause on silence any level moves";
}

TEST_F(TeleprompterPanelTest, ClosingTheListWithoutAChoice) {
    // Nothing shown yet: the teleprompter goes off.
    switchOn();
    choose("");
    EXPECT_FALSE(panel->isTeleprompterOn());
    EXPECT_FALSE(panel->isVisible());

    // A script shown: it stays and scrolls again.
    switchOn();
    choose("Hello");
    QTest::mouseClick(panel->changeScriptButton(), Qt::LeftButton);
    EXPECT_FALSE(clock->isTicking()) << "choosing stops the scroll";
    choose("");
    EXPECT_TRUE(panel->isTeleprompterOn());
    EXPECT_EQ(panel->textView()->text(), "Hello\n\n\n");
    EXPECT_TRUE(clock->isTicking());

    // A script chosen while recording does not replace the text.
    recording = true;
    // The panel asks isRecordingInProgress, which now answers true.
    QTest::mouseClick(panel->changeScriptButton(), Qt::LeftButton);
    choose("Other");
    EXPECT_EQ(panel->textView()->text(), "Hello\n\n\n");
}

TEST_F(TeleprompterPanelTest, RecordingStartsTheScrollFourSecondsLaterOnlyIfItStillRuns) {
    struct Case {
        const char* name;
        std::function<void(TeleprompterPanelTest&)> during; // what happens within the delay
        bool scrolls;
    };
    const std::vector<Case> cases = {
        {"the recording runs", [](TeleprompterPanelTest&) {}, true},
        {"the recording was cancelled", [](TeleprompterPanelTest& t) { t.armed = false; }, false},
        {"the panel closed", [](TeleprompterPanelTest& t) { t.panel->close(); }, false},
        {"the recording manager went back to idle",
         [](TeleprompterPanelTest&) {
             post(NotificationName::recordingPhaseChanged,
                  RecordingPhaseChange{RecordingPhase::countdown, RecordingPhase::idle});
             spinEventLoop(50ms);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one panel. One that was switched off by the case before is switched on
        // again; otherwise the button reopens the list, as a click on the switch would turn it
        // off.
        if (!panel->isTeleprompterOn())
            switchOn();
        else
            panel->changeScriptButtonClicked();
        choose("Read me");
        // Set in every round, because the cancelled case clears it.
        armed = true;
        ASSERT_TRUE(panel->startRecording());
        EXPECT_FALSE(clock->isTicking());
        EXPECT_FALSE(panel->tpEnableStack()->isVisible());
        EXPECT_FALSE(panel->stackViewTp()->isVisible());
        // The clock records the delay without waiting for it.
        EXPECT_EQ(clock->delay_, 4000ms);
        c.during(*this);
        // Scheduled work that was cancelled and work that runs but finds no recording look the
        // same here: the clock stays still.
        clock->fireScheduled();
        EXPECT_EQ(clock->isTicking(), c.scrolls);
        // The next case starts from a fresh toggle row.
        panel->tpEnableStack()->show();
        // The case that scrolls leaves the clock running.
        clock->stopTicking();
    }
}

TEST_F(TeleprompterPanelTest, RecordingWithTheSwitchOnButNoScriptGoesWithout) {
    switchOn();
    // False tells the caller that no teleprompter goes with this recording; the switch goes off
    // and nothing is scheduled.
    EXPECT_FALSE(panel->startRecording());
    EXPECT_FALSE(panel->isTeleprompterOn());
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(clock->hasScheduled());
}

} // namespace
} // namespace ov::test
