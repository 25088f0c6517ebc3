// The home screen's container state machine, its background timers and the sign-out question
// while an upload runs, without a window.
#include "foundation/NotificationNames.h"
#include "library/HomeScreenModel.h"
#include "platform/ui/Alert.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace ov::test {
namespace {

using State = ContainerViewState;
using Layout = HomeScreenModel::Layout;

// --- The container

enum class Event {
    recentTab,
    createTab,
    optionsWantChooser,
    chooserDismissed,
    recordingEnded,
    recordSegment,
    flowsSegment
};

// Turns an event of the table into the model call the screen would make. What the call returns is
// ignored here, because the table compares only where the model ends up; the returned instructions
// have their own test below.
void run(HomeScreenModel& model, Event event) {
    switch (event) {
    case Event::recentTab:
        model.selectTab(1);
        break;
    case Event::createTab:
        model.selectTab(0);
        break;
    case Event::optionsWantChooser:
        // The chooser has no tab of its own, so it is reached by setting the state directly.
        model.setState(State::windowSelection);
        break;
    case Event::chooserDismissed:
        model.chooserDismissed();
        break;
    case Event::recordingEnded:
        model.recordingDidEnd();
        break;
    case Event::recordSegment:
        model.recordButtonClicked();
        break;
    case Event::flowsSegment:
        model.videoFlowsButtonClicked();
        break;
    }
}

// A named list of events and where they must lead. State and layout are stored separately because
// they can differ: after flowsSegment the state is still recordingOptions while the layout shows
// only the flows list.
struct Road {
    const char* name;
    std::vector<Event> events;
    State state;
    Layout layout; // options, flows, chooser, recent
};

TEST(HomeScreenModelTest, ContainerStateMachine) {
    const std::vector<Road> roads = {
        {"starts on the options panel", {}, State::recordingOptions, {true, false, false, false}},
        {"recent videos tab", {Event::recentTab}, State::recentVideos, {false, false, false, true}},
        {"recent, then create: the options panel again",
         {Event::recentTab, Event::createTab},
         State::recordingOptions,
         {true, false, false, false}},
        {"chooser, recent, create: the chooser again",
         {Event::optionsWantChooser, Event::recentTab, Event::createTab},
         State::windowSelection,
         {false, false, true, false}},
        {"chooser dismissed",
         {Event::optionsWantChooser, Event::chooserDismissed},
         State::recordingOptions,
         {true, false, false, false}},
        {"a recording's end closes the chooser",
         {Event::optionsWantChooser, Event::recordingEnded},
         State::recordingOptions,
         {true, false, false, false}},
        {"a recording's end elsewhere changes nothing",
         {Event::recentTab, Event::recordingEnded},
         State::recentVideos,
         {false, false, false, true}},
        {"video flows segment: the list, state kept",
         {Event::flowsSegment},
         State::recordingOptions,
         {false, true, false, false}},
        {"video flows, recent, create: the flows list again",
         {Event::flowsSegment, Event::recentTab, Event::createTab},
         State::recordingOptions,
         {false, true, false, false}},
        {"record segment after flows",
         {Event::flowsSegment, Event::recordSegment},
         State::recordingOptions,
         {true, false, false, false}},
        {"record segment from the chooser hides it, state kept",
         {Event::optionsWantChooser, Event::recordSegment},
         State::windowSelection,
         {true, false, false, false}},
    };
    // Each road gets a new model, so no road depends on the one before it. The name is printed on
    // failure because all roads share the same two checks.
    for (const auto& road : roads) {
        HomeScreenModel model;
        for (auto event : road.events) run(model, event);
        EXPECT_EQ(model.state(), road.state) << road.name;
        EXPECT_EQ(model.layout(), road.layout) << road.name;
    }
}

// The model makes no views itself. Its calls return flags telling the caller what to create,
// reload or configure, and this test checks that creation is asked for once while a reload is
// asked for on each visit.
TEST(HomeScreenModelTest, ViewsAreMadeOnceAndTheListReloadsOnEachVisit) {
    HomeScreenModel model;
    auto first = model.selectTab(1);
    EXPECT_TRUE(first.createRecentVideos);
    EXPECT_TRUE(first.reloadRecentVideos);
    // Leaving the tab and coming back is what makes the next call a second visit.
    model.selectTab(0);
    auto second = model.selectTab(1);
    EXPECT_FALSE(second.createRecentVideos);
    EXPECT_TRUE(second.reloadRecentVideos);
    EXPECT_TRUE(model.willAppear().reloadRecentVideos) << "shown again on the tab";
    model.selectTab(0);
    // With the create tab selected the list is not on screen, so showing the screen again must not
    // fetch it.
    EXPECT_FALSE(model.willAppear().reloadRecentVideos);

    // "Video Flows" makes the chooser (hidden) even though it never showed.
    HomeScreenModel flows;
    EXPECT_TRUE(flows.videoFlowsButtonClicked().createChooser);
    // The trigger flag records that the chooser has been asked for, not that it is visible: it is
    // already true here while the layout keeps the chooser hidden.
    EXPECT_TRUE(flows.isWindowSelectionViewTriggered());
    EXPECT_FALSE(flows.layout().chooserVisible);
    EXPECT_FALSE(flows.videoFlowsButtonClicked().createChooser);
    // Each switch to the chooser configures it again.
    EXPECT_TRUE(flows.setState(State::windowSelection).configureChooser);
    // The first flows click already asked for the chooser, so switching to it must not ask for a
    // second one.
    EXPECT_FALSE(flows.setState(State::windowSelection).createChooser);
}

// --- Timers

struct FakeTimer final : RepeatingTimer {
    // The callback handed to the factory. It is a plain field so that a test can fire it, or copy
    // it and call it after the timer is gone.
    std::function<void()> tick;
    int resumes = 0, restarts = 0;
    bool running = false;
    // Ticks inside the call, but only when the timer was idle: resuming a running timer raises the
    // count and nothing else.
    void resume() override {
        ++resumes;
        if (!running) {
            running = true;
            tick(); // the first tick comes at once
        }
    }
    // Unlike resume, this ticks even when the timer is already running, which is why each restart
    // in the tests adds one refresh or speed test.
    void restart() override {
        ++restarts;
        running = true;
        tick();
    }
    void cancel() override { running = false; }
    // Plays the part of an interval running out. A timer that was cancelled or not yet started
    // stays silent, as a real one would.
    void fire() {
        if (running) tick();
    }
};

// Makes the timers and remembers them by interval. The pointers do not own anything: the timers
// belong to whoever called the factory and are gone with it. Two timers of the same interval would
// leave only the later one in the map.
struct FakeTimers {
    std::map<double, FakeTimer*> byInterval;
    // The returned function keeps a pointer to this object, so the object must live as long as the
    // factory may be called.
    RepeatingTimerFactory factory() {
        return [this](double interval, std::function<void()> tick) {
            auto timer = std::make_unique<FakeTimer>();
            timer->tick = std::move(tick);
            byInterval[interval] = timer.get();
            return timer;
        };
    }
};

TEST(HomeScreenModelTest, BackgroundWorkTimers) {
    FakeTimers timers;
    int metadata = 0, userInfo = 0, speedTests = 0;
    bool recording = false;
    HomeBackgroundWork work(
        {[&] { ++metadata; }, [&] { ++userInfo; }, [&] { return recording; }, [&] { ++speedTests; }}, timers.factory());
    // Looking the timers up before start shows that the constructor makes them. A changed interval
    // makes at() throw, so the 300 and 600 seconds are checked here too.
    FakeTimer& metadataTimer = *timers.byInterval.at(300);
    FakeTimer& speedTimer = *timers.byInterval.at(600);

    work.start();
    EXPECT_EQ(metadata, 1) << "a refresh at once";
    EXPECT_EQ(userInfo, 1);
    metadataTimer.fire();
    EXPECT_EQ(metadata, 2) << "then every 300 s";
    EXPECT_EQ(speedTests, 0) << "no speed test before the network is reported";

    // A report that the network is absent counts as a report but must not start a test.
    work.networkChanged(false);
    EXPECT_EQ(speedTests, 0);
    work.networkChanged(true);
    EXPECT_EQ(speedTests, 1) << "a test as soon as the network is there";
    speedTimer.fire();
    EXPECT_EQ(speedTests, 2);
    recording = true;
    // The timer still ticks while recording; the tick itself has to ask the recording hook and
    // leave the count at 2.
    speedTimer.fire();
    EXPECT_EQ(speedTests, 2) << "never while a recording runs";
    recording = false;
    work.networkChanged(true);
    // Both reports of a present network restarted the timer. The three tests are the first
    // restart, the fired tick and this second restart; the tick during the recording added none.
    EXPECT_EQ(speedTimer.restarts, 2);
    EXPECT_EQ(speedTests, 3);

    work.loginSucceeded();
    EXPECT_EQ(metadataTimer.restarts, 1);
    // One refresh came from start, one from the fired tick and one from this restart.
    EXPECT_EQ(metadata, 3) << "restarted: a refresh at once";
    EXPECT_EQ(userInfo, 2);
}

// A tick may already be on its way when its owner is destroyed. The callback must notice that the
// owner is gone instead of using it, so the hook count stays at zero.
TEST(HomeScreenModelTest, TicksAfterTheWorkIsGoneDoNothing) {
    FakeTimers timers;
    int metadata = 0;
    std::function<void()> tick;
    {
        HomeBackgroundWork work({[&] { ++metadata; }, {}, {}, {}}, timers.factory());
        // The callback is copied because the timer dies at the end of the block, after which the
        // pointer in the map must not be used. The work is not started, so the only tick is the
        // one after the block.
        tick = timers.byInterval.at(300)->tick;
    }
    tick();
    EXPECT_EQ(metadata, 0);
}

// --- Sign-out while uploading

TEST(HomeScreenModelTest, SignOutWhileUploading) {
    using SignOutWhileUploading::Answer;
    // What the user would answer, which hooks must run, and the exact list of notifications
    // posted.
    struct Case {
        const char* name;
        bool uploading;
        Answer answer;
        bool asked, cancelled, folderOpened;
        std::vector<std::string> posts;
    };
    // In the first case the answer has no effect, as the question is not asked without an upload.
    const std::vector<Case> cases = {
        {"no upload: signed out at once", false, Answer::wait, false, false, false, {NotificationName::logOut.text()}},
        {"wait", true, Answer::wait, true, false, false, {}},
        {"cancel upload keeps the user signed in",
         true,
         Answer::cancelUpload,
         true,
         true,
         false,
         {NotificationName::uploadCancelled.text()}},
        {"open folder cancels too",
         true,
         Answer::openFolder,
         true,
         true,
         true,
         {NotificationName::uploadCancelled.text()}},
    };
    for (const auto& c : cases) {
        bool asked = false, cancelled = false, opened = false;
        std::vector<std::string> posts;
        // The hooks are given by position: is uploading, ask, cancel, open folder, post. They
        // refer to variables of this loop pass and must not be kept beyond it.
        SignOutWhileUploading::Hooks hooks{[&] { return c.uploading; },
                                           [&] {
                                               asked = true;
                                               return c.answer;
                                           },
                                           [&] { cancelled = true; },
                                           [&] {
                                               EXPECT_TRUE(cancelled) << "the upload is cancelled first";
                                               opened = true;
                                           },
                                           [&](const std::string& name) { posts.push_back(name); }};
        SignOutWhileUploading::handleCheckIfLogoutAllowed(hooks);
        EXPECT_EQ(asked, c.asked) << c.name;
        EXPECT_EQ(cancelled, c.cancelled) << c.name;
        EXPECT_EQ(opened, c.folderOpened) << c.name;
        // The whole list is compared, so a logOut posted after a cancelled upload would fail the
        // case.
        EXPECT_EQ(posts, c.posts) << c.name;
    }

    // The answers follow the order of the alert's buttons, so reordering the buttons without
    // changing this mapping would turn waiting into cancelling.
    EXPECT_EQ(SignOutWhileUploading::answerForResponse(platform::Alert::firstButtonReturn), Answer::wait);
    EXPECT_EQ(SignOutWhileUploading::answerForResponse(platform::Alert::secondButtonReturn), Answer::cancelUpload);
    EXPECT_EQ(SignOutWhileUploading::answerForResponse(platform::Alert::thirdButtonReturn), Answer::openFolder);
    const auto text = SignOutWhileUploading::informativeText("/home/u/Videos", "app.example.com");
    EXPECT_NE(text.find("/home/u/Videos/Orbel Video/Orbel Video - "), std::string::npos);
    // The host is 15 characters long, so this checks that the text ends with it and has nothing
    // after it.
    EXPECT_EQ(text.substr(text.size() - 15), "app.example.com");
}

} // namespace
} // namespace ov::test
