/*
 * Drives a real RecordingManager through its phases against a faked environment and checks the
 * phase changes it announces. The fixture builds a manager, brings it to a wanted phase and sends
 * it a request; PhaseLog gathers the changes from the notification centre as "from>to" strings.
 * One test walks a table of starting phase, request, expected moves and final phase, and the other
 * looks at the phase while the free-space alert is up. Preferences and the notification centre are
 * shared by the whole process, so a case must start from bringTo(), which tears down the last
 * manager and sets the preferences anew.
 */
#include "RecordingFakes.h"

#include "platform/dispatch/MainQueue.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace ov::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Phase = RecordingPhase;

// The phase changes as a screen sees them: "countdown>starting", in the order delivered, and
// whether each came on the main thread.
class PhaseLog {
public:
    PhaseLog() {
        // The callback holds a bare `this`, so the log must stay at one address and the destructor
        // has to take the observer away before the members go.
        token_ = platform::NotificationCenter::defaultCenter().addObserver(
            NotificationName::recordingPhaseChanged, platform::ObserverQueue::posting,
            [this](const RecordingPhaseChange& change) {
                // Changes are written in the callback and read from the test's polling loop; the
                // lock keeps both right even if a change arrives on another thread, which is the
                // very thing being checked.
                std::lock_guard lock(mutex_);
                if (!platform::MainQueue::isMainThread()) {
                    // Once set it stays set, so a single late check covers the changes of a whole
                    // run.
                    offMain_ = true;
                }
                moves_.push_back(std::string(phaseName(change.from)) + ">" + std::string(phaseName(change.to)));
            });
    }
    ~PhaseLog() { platform::NotificationCenter::defaultCenter().removeObserver(token_); }
    std::vector<std::string> moves() const {
        std::lock_guard lock(mutex_);
        // Copies under the lock, so the caller can compare the list while further changes come in.
        return moves_;
    }
    bool deliveredOffMain() const {
        std::lock_guard lock(mutex_);
        return offMain_;
    }
    // Drops the moves but keeps offMain_, so the thread check at the end of the table still counts
    // changes made while a phase was being set up.
    void clear() {
        std::lock_guard lock(mutex_);
        moves_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> moves_;
    bool offMain_ = false;
    platform::ObserverToken token_ = 0;
};

// Requests a case can send. A new one needs a branch in act() to do something and one in
// actionName() to be named in failure messages.
enum class Action { start, chooserStart, stop, bubbleRecord, pause, cancel, error, logOut, endArming, startSoundEnds };

std::string actionName(Action a) {
    switch (a) {
    case Action::start:
        return "start";
    case Action::chooserStart:
        return "chooser start";
    case Action::stop:
        return "stop";
    case Action::bubbleRecord:
        return "bubble record";
    case Action::pause:
        return "pause or resume";
    case Action::cancel:
        return "cancel, Yes";
    case Action::error:
        return "recording error";
    case Action::logOut:
        return "log out";
    case Action::endArming:
        return "end arming";
    case Action::startSoundEnds:
        return "start sound ends";
    }
    // Reached only for a value outside the enumerators; with no default in the switch, a compiler
    // can warn about a forgotten one.
    return "?";
}

// Owns one manager at a time with its fakes. The tests go through bringTo() and act(), and read
// the result from the manager and a PhaseLog.
class RecordingPhaseTest : public ::testing::Test {
protected:
    void SetUp() override { root = makeTempDir("ov-phase"); }
    void TearDown() override {
        // The manager goes before its directory, so nothing it holds is still in use when the tree
        // is removed.
        reset();
        fs::remove_all(root);
    }

    // The order matters: the manager goes first, the event loop then gets 30 ms to run what is
    // still queued while the fakes exist, and `posted`, built from harness->log, goes before the
    // harness. Harmless on the first call, when all three are empty.
    void reset() {
        manager.reset();
        spinEventLoop(30ms);
        posted.reset();
        harness.reset();
    }

    // A fresh manager brought to `phase` through the roads a user takes; the countdown lasts
    // long enough to act inside it when that is the phase wanted.
    void bringTo(Phase phase, int run) {
        reset();
        // Each run number has its own directory under root, so files from one case can't be met by
        // the next.
        harness = std::make_unique<RecordingHarness>(root / std::to_string(run));
        posted = std::make_unique<PostedNotifications>(harness->log);
        auto& recording = PreferenceManager::shared().recordingPreferences;
        // The preferences are a shared object that outlives the manager; without this, the window
        // mode set for a choosing case would carry over into the next one.
        recording = RecordingPreferences{};
        recording.isCamEnabled = false;
        PreferenceManager::shared().advancedPreferences = AdvancedPreferences{};
        if (phase == Phase::choosing) {
            recording.screenRecordingMode = ScreenRecordingMode::window;
        } else if (phase == Phase::waitingForBubble) {
            // Positional initialisation: a field added or moved in RecordingPreferences changes
            // what these values mean.
            recording = RecordingPreferences{false, true, true, ScreenRecordingMode::fullScreen, false};
        }
        // Holding the start sound keeps the manager in `starting` until act() calls
        // finishStartSound(); for other phases the sound isn't held and the manager goes on to
        // `recording`.
        harness->holdStartSound = phase == Phase::starting;
        auto env = harness->environment();
        if (phase == Phase::countdown) {
            // Ten seconds far outlasts the 20 ms settling here and the 60 ms quiet wait in the
            // table test, so an expected "none" isn't spoiled by the countdown running out.
            env.countdownInterval = 10s;
        }
        manager = RecordingManager::create(std::move(env));
        if (phase != Phase::idle) {
            manager->startRecording();
        }
        if (phase == Phase::starting) {
            // The countdown has to finish first, so the phase is reached only some time after
            // startRecording() returns.
            ASSERT_TRUE(waitUntil([&] { return harness->startSoundHeld(); }, 5s));
        }
        if (phase == Phase::recording || phase == Phase::paused) {
            ASSERT_TRUE(waitUntil([&] { return manager->isRecordingInProgress(); }, 5s));
        }
        if (phase == Phase::paused) {
            // Pausing is valid only once recording is in progress, hence the wait above; in an
            // earlier phase the request would be ignored.
            post(NotificationName::pauseOrResumeRecording);
        }
        spinEventLoop(20ms); // the moves so far are delivered before the test's own
        // Also catches a phase with no road here, such as storageAlert, before a case runs from
        // the wrong place.
        ASSERT_EQ(manager->phase(), phase);
    }

    void act(Action action) {
        switch (action) {
        case Action::start:
            manager->startRecording();
            break;
        case Action::chooserStart:
            manager->checkStorageAndStart({.captureRect = platform::CaptureRect{0, 0, 640, 480}});
            break;
        case Action::stop:
            // Stop and the bubble's record button share one notification and differ only in the
            // flag: true here, false below. In waitingForBubble, true leads to idle and false
            // starts the countdown.
            post(NotificationName::startStopRecording, true);
            break;
        case Action::bubbleRecord:
            post(NotificationName::startStopRecording, false);
            break;
        case Action::pause: // from a thread of its own, as a hot key does
            // Joined at once, so the post has returned before act() does, though the moves it
            // causes may still come later.
            std::thread([] { post(NotificationName::pauseOrResumeRecording); }).join();
            break;
        case Action::cancel:
            // The answer must be in place before the post, since the cancel request may ask its
            // question straight away.
            harness->alertAnswers = {RecordingAlert::firstButton};
            post(NotificationName::cancelRecording);
            break;
        case Action::error:
            std::thread([] {
                post(NotificationName::recordingError, platform::MediaError{"test", 1, "Camera gone", "Unplugged"});
            }).join();
            break;
        case Action::logOut:
            post(NotificationName::logOut);
            break;
        case Action::endArming:
            manager->endArming();
            break;
        case Action::startSoundEnds:
            harness->finishStartSound();
            break;
        }
    }

    fs::path root;
    std::unique_ptr<RecordingHarness> harness;
    std::unique_ptr<PostedNotifications> posted;
    std::shared_ptr<RecordingManager> manager;
};

// Every request in every phase a user can reach: the moves it makes (each posted once, on the
// main thread, in order) or, when the phase does not allow it, none at all.
TEST_F(RecordingPhaseTest, EveryRequestInEveryPhase) {
    // `moves` is the full list expected after the request, not a part of it, and `after` is the
    // phase in which the manager comes to rest.
    struct Case {
        Phase from;
        Action action;
        std::vector<std::string> moves;
        Phase after;
    };
    const std::vector<std::string> none;
    const std::vector<std::string> fromCountdownOn = {"countdown>starting", "starting>recording"};
    // Puts a first move before the two that follow any countdown: road("idle>countdown") gives
    // "idle>countdown", "countdown>starting", "starting>recording".
    auto road = [&](std::string first) {
        std::vector<std::string> moves = {std::move(first)};
        moves.insert(moves.end(), fromCountdownOn.begin(), fromCountdownOn.end());
        return moves;
    };
    // Some rows differ by phase on purpose: logOut ends what has not yet begun to record but
    // leaves recording and paused alone, and cancel from recording passes through paused, whereas
    // stop and error pass through stopping.
    const std::vector<Case> cases = {
        {Phase::idle, Action::start, road("idle>countdown"), Phase::recording},
        {Phase::idle, Action::stop, none, Phase::idle},
        {Phase::idle, Action::bubbleRecord, none, Phase::idle},
        {Phase::idle, Action::pause, none, Phase::idle},
        {Phase::idle, Action::cancel, none, Phase::idle},
        {Phase::idle, Action::error, none, Phase::idle},
        {Phase::idle, Action::logOut, none, Phase::idle},
        {Phase::idle, Action::endArming, none, Phase::idle},

        {Phase::choosing, Action::chooserStart, road("choosing>countdown"), Phase::recording},
        {Phase::choosing, Action::start, none, Phase::choosing},
        {Phase::choosing, Action::stop, none, Phase::choosing},
        {Phase::choosing, Action::bubbleRecord, none, Phase::choosing},
        {Phase::choosing, Action::pause, none, Phase::choosing},
        {Phase::choosing, Action::cancel, none, Phase::choosing},
        {Phase::choosing, Action::endArming, {"choosing>idle"}, Phase::idle},
        {Phase::choosing, Action::error, {"choosing>idle"}, Phase::idle},
        {Phase::choosing, Action::logOut, {"choosing>idle"}, Phase::idle},

        {Phase::waitingForBubble, Action::bubbleRecord, road("waitingForBubble>countdown"), Phase::recording},
        {Phase::waitingForBubble, Action::start, none, Phase::waitingForBubble},
        {Phase::waitingForBubble, Action::pause, none, Phase::waitingForBubble},
        {Phase::waitingForBubble, Action::stop, {"waitingForBubble>idle"}, Phase::idle},
        {Phase::waitingForBubble, Action::endArming, {"waitingForBubble>idle"}, Phase::idle},
        {Phase::waitingForBubble, Action::cancel, {"waitingForBubble>idle"}, Phase::idle},
        {Phase::waitingForBubble, Action::error, {"waitingForBubble>idle"}, Phase::idle},
        {Phase::waitingForBubble, Action::logOut, {"waitingForBubble>idle"}, Phase::idle},

        {Phase::countdown, Action::start, none, Phase::countdown},
        {Phase::countdown, Action::chooserStart, none, Phase::countdown},
        {Phase::countdown, Action::bubbleRecord, none, Phase::countdown},
        {Phase::countdown, Action::pause, none, Phase::countdown},
        {Phase::countdown, Action::endArming, none, Phase::countdown},
        {Phase::countdown, Action::stop, {"countdown>idle"}, Phase::idle},
        {Phase::countdown, Action::cancel, {"countdown>idle"}, Phase::idle},
        {Phase::countdown, Action::error, {"countdown>idle"}, Phase::idle},
        {Phase::countdown, Action::logOut, {"countdown>idle"}, Phase::idle},

        {Phase::starting, Action::startSoundEnds, {"starting>recording"}, Phase::recording},
        {Phase::starting, Action::start, none, Phase::starting},
        {Phase::starting, Action::pause, none, Phase::starting},
        {Phase::starting, Action::stop, {"starting>idle"}, Phase::idle},
        {Phase::starting, Action::cancel, {"starting>idle"}, Phase::idle},
        {Phase::starting, Action::error, {"starting>idle"}, Phase::idle},
        {Phase::starting, Action::logOut, {"starting>idle"}, Phase::idle},

        {Phase::recording, Action::start, none, Phase::recording},
        {Phase::recording, Action::bubbleRecord, none, Phase::recording},
        {Phase::recording, Action::endArming, none, Phase::recording},
        {Phase::recording, Action::pause, {"recording>paused"}, Phase::paused},
        {Phase::recording, Action::stop, {"recording>stopping", "stopping>idle"}, Phase::idle},
        {Phase::recording, Action::cancel, {"recording>paused", "paused>idle"}, Phase::idle},
        {Phase::recording, Action::error, {"recording>stopping", "stopping>idle"}, Phase::idle},
        {Phase::recording, Action::logOut, none, Phase::recording},

        {Phase::paused, Action::start, none, Phase::paused},
        {Phase::paused, Action::pause, {"paused>recording"}, Phase::recording},
        {Phase::paused, Action::stop, {"paused>stopping", "stopping>idle"}, Phase::idle},
        {Phase::paused, Action::cancel, {"paused>idle"}, Phase::idle},
        {Phase::paused, Action::error, {"paused>stopping", "stopping>idle"}, Phase::idle},
        {Phase::paused, Action::logOut, none, Phase::paused},
    };
    PhaseLog phases;
    int run = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(phaseName(c.from)) + ", " + actionName(c.action));
        bringTo(c.from, run++);
        // Removes the moves made on the way to the starting phase; for paused these run from
        // "idle>countdown" to "recording>paused".
        phases.clear();
        act(c.action);
        // The result is ignored because the checks below report a timeout with more detail. `>=`
        // ends the wait on surplus moves too, and for a "none" row the condition holds at once if
        // the phase is unchanged, leaving the quiet wait to catch a late move.
        waitUntil([&] { return phases.moves().size() >= c.moves.size() && manager->phase() == c.after; }, 5s);
        spinEventLoop(60ms); // nothing more comes
        EXPECT_EQ(phases.moves(), c.moves);
        EXPECT_EQ(manager->phase(), c.after);
    }
    EXPECT_FALSE(phases.deliveredOffMain());
}

// The free-space alert is a phase of its own while it runs; its answer leaves it.
TEST_F(RecordingPhaseTest, StorageAlertIsAPhaseWhileItRuns) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "Cancel");
        bringTo(Phase::idle, yes ? 0 : 1);
        harness->freeBytes = 0;
        auto env = harness->environment();
        // Stays empty if the alert never runs, and an empty optional doesn't equal storageAlert,
        // so the check below fails then too.
        std::optional<Phase> phaseDuringAlert;
        env.ui.runAlert = [&](const RecordingAlert&) {
            // `manager` is captured by reference and read when the alert runs, so it means the
            // manager created below, not the one from bringTo().
            phaseDuringAlert = manager->phase();
            return yes ? RecordingAlert::firstButton : RecordingAlert::secondButton;
        };
        manager = RecordingManager::create(std::move(env));
        // Made after the old manager has been replaced, so the log holds only moves that follow
        // startRecording().
        PhaseLog phases;
        manager->startRecording();
        // After Yes the countdown and start sound still have to run; after Cancel the short wait
        // below is enough to see the return to idle.
        if (yes) {
            ASSERT_TRUE(waitUntil([&] { return manager->phase() == Phase::recording; }, 5s));
        }
        spinEventLoop(60ms);
        EXPECT_EQ(phaseDuringAlert, Phase::storageAlert);
        const std::vector<std::string> expected =
            yes ? std::vector<std::string>{"idle>storageAlert", "storageAlert>countdown", "countdown>starting",
                                           "starting>recording"}
                : std::vector<std::string>{"idle>storageAlert", "storageAlert>idle"};
        EXPECT_EQ(phases.moves(), expected);
    }
}

} // namespace
} // namespace ov::test
