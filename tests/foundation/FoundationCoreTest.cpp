/*
 * Checks the foundation layer: typed notifications, observable values, the repeating timer, the
 * error record and the stored flags. The notification tests observe on the posting queue, so a
 * post has run its observers by the time it returns and the assertions follow directly. Bindable
 * delivers later on the main thread, so those tests must pump the event loop before a call can
 * show. Timer ticks arrive on another thread and are counted in atomics. The notification center
 * and the standard defaults are shared by the whole process, which is why tokens are removed and
 * the defaults fixture moves the store to a temporary folder.
 */
#include "foundation/Bindable.h"
#include "foundation/DispatchTimer.h"
#include "foundation/FlagDefaults.h"
#include "foundation/NotificationNames.h"
#include "foundation/OVError.h"
#include "platform/UserDefaults.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

using namespace ov;
using namespace std::chrono_literals;

// --- notification names and the observe routine

TEST(NotificationNames, TextsAreExact) {
    // Compared character for character, uneven capitals included ("left" beside "Right"), so
    // tidying a name's text fails here.
    EXPECT_EQ(NotificationName::showMainWindow.text(), "show main window");
    EXPECT_EQ(NotificationName::changeColorLeft.text(), "Change Color left");
    EXPECT_EQ(NotificationName::changeColorRight.text(), "Change Color Right");
    EXPECT_EQ(NotificationName::startStopRecording.text(), "Start / Stop Recording");
    EXPECT_EQ(NotificationName::authenticationTokenError.text(), "kAuthenticationTokenError");
    EXPECT_EQ(NotificationName::showWindowSelectionView.text(), "Show WindowSelection View");
    EXPECT_EQ(NotificationName::mouseEmphasisWindow.text(), "Mouse emphasis Window");
}

// What a poster may pass under a name is checked when it compiles.
template <typename T, typename U>
concept Postable = requires(const platform::TypedName<T>& name, U payload) {
    // Only the declaration of post is tried, so its payload check has to be a constraint there; a
    // check inside the body would leave this concept true for wrong types.
    ov::post(name, payload);
};
// An int is accepted for a double name because it converts to the payload type.
static_assert(Postable<double, double> && Postable<double, int>);
static_assert(!Postable<double, std::string> && !Postable<double, OVError>);
// Stricter than the language: a pointer and a double both convert to bool implicitly, yet neither
// may be posted under a bool name.
static_assert(Postable<bool, bool> && !Postable<bool, const char*> && !Postable<bool, double>);
static_assert(Postable<OVError, OVError> && !Postable<OVError, platform::MediaError>);
// A name without a payload refuses any object, so a stray argument is a compile error.
static_assert(!Postable<void, bool>);
static_assert(std::is_same_v<decltype(NotificationName::timerUpdate)::Payload, double>);
static_assert(std::is_same_v<decltype(NotificationName::logOut)::Payload, void>);

TEST(NotificationNames, TypedObserversGetThePayloadAndIgnoreAnUntypedPostWithoutIt) {
    const NotificationName::Name<double> progress{"test typed progress"};
    std::vector<double> seen;
    auto token = observe(progress, ObserverQueue::posting, [&](const double& value) { seen.push_back(value); });
    post(progress, 0.25);
    post(progress, 1); // converted to the name's type on the way in
    auto& center = platform::NotificationCenter::defaultCenter();
    // Capture starts only now, so the log holds what the two untyped posts wrote and nothing from
    // the typed ones.
    testing::internal::CaptureStderr();
    center.post(progress.text(), std::string("0.5")); // the untyped road can still send a wrong object
    center.post(progress.text());
    const std::string logged = testing::internal::GetCapturedStderr();
    // Four posts, two deliveries: the string and the missing object never reach the observer,
    // which would otherwise be handed a double that does not exist.
    EXPECT_EQ(seen, (std::vector<double>{0.25, 1.0}));
    EXPECT_NE(logged.find("warning notifications: \"test typed progress\" posted without the object"),
              std::string::npos)
        << logged;
    center.removeObserver(token);
}

TEST(NotificationNames, UserInfoNamesCarryTheDictionary) {
    platform::UserInfo seen;
    auto token = observe(NotificationName::signinCredentials, ObserverQueue::posting,
                         [&](const platform::UserInfo& items) { seen = items; });
    // The empty "state" entry is there to show that a key with an empty text arrives as an entry
    // and is not dropped.
    post(NotificationName::signinCredentials, platform::UserInfo{{"code", "abc"}, {"state", ""}});
    EXPECT_EQ(seen, (platform::UserInfo{{"code", "abc"}, {"state", ""}}));
    platform::NotificationCenter::defaultCenter().removeObserver(token);
}

// A name's object may travel with a text dictionary beside it ("Recording Error" names the
// recording it belongs to); observers that ask for both get both, and the object is still checked.
TEST(NotificationNames, AnObjectCanCarryADictionaryBesideIt) {
    struct Owner {
        std::vector<std::pair<double, platform::UserInfo>> seen;
    };
    const NotificationName::Name<double> value{"test value with info"};
    auto owner = std::make_shared<Owner>();
    std::vector<std::pair<double, platform::UserInfo>> plain;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Registers one observer bound to an owner and one directly at the center; both must see the
    // same posts, so they are compared with one expected list.
    std::vector<platform::ObserverToken> tokens{
        observe<Owner>(value, ObserverQueue::posting, owner,
                       [](Owner& o, const double& v, const platform::UserInfo& info) { o.seen.emplace_back(v, info); }),
        center.addObserver(value, ObserverQueue::posting,
                           [&](const double& v, const platform::UserInfo& info) { plain.emplace_back(v, info); })};
    post(value, 1.5, {{"recording", "7"}});
    post(value, 2.0);
    testing::internal::CaptureStderr();
    // A dictionary does not rescue a wrong object: this string under a double name reaches neither
    // observer.
    center.post(value.text(), std::string("2.5"), {{"recording", "8"}});
    // The text is not needed, but the call ends the capture; left open, stderr would stay
    // redirected and the next CaptureStderr would abort.
    testing::internal::GetCapturedStderr();
    // The post of 2.0 gave no dictionary, and observers receive an empty one in its place.
    const std::vector<std::pair<double, platform::UserInfo>> expected{{1.5, {{"recording", "7"}}}, {2.0, {}}};
    EXPECT_EQ(owner->seen, expected);
    EXPECT_EQ(plain, expected);
    for (auto token : tokens) center.removeObserver(token);
}

TEST(NotificationNames, ObserverOfADestroyedOwnerDoesNothing) {
    struct Owner {
        int hits = 0;
        double last = 0;
    };
    const NotificationName::Name<> gone{"test owner gone"};
    const NotificationName::Name<double> value{"test owner value"};
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    // Kept outside Owner so that it can still be read once the owner is destroyed.
    int calls = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    std::vector<platform::ObserverToken> tokens{
        observe<Owner>(gone, ObserverQueue::posting, owner,
                       [&](Owner& o) {
                           ++o.hits;
                           ++calls;
                       }),
        observe<Owner>(value, ObserverQueue::posting, owner, [&](Owner& o, const double& v) {
            o.last = v;
            ++calls;
        })};
    post(gone);
    post(value, 2.5);
    EXPECT_EQ(owner->hits, 1);
    EXPECT_EQ(owner->last, 2.5);
    // Drops the test's only strong reference. That weak is expired below proves the registrations
    // do not keep the owner alive.
    owner.reset();
    post(gone);
    post(value, 3.0);
    // Still 2, one call from each post made while the owner lived; the two later posts added none.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(weak.expired());
    for (auto token : tokens) center.removeObserver(token);
}

// --- observable values

TEST(Bindable, DeliversEachValueOnTheMainThreadInOrder) {
    auto b = Bindable<int>::create();
    std::vector<int> seen;
    bool allOnMain = true;
    // Plain variables are enough here, since deliveries run on the main thread, the same one that
    // waits and reads them below.
    b->observer = [&](const int& v) {
        allOnMain = allOnMain && platform::MainQueue::isMainThread();
        seen.push_back(v);
    };
    std::thread t([&] {
        b->setValue(1);
        b->setValue(2);
        b->setValue(3);
    });
    t.join();
    // Nothing is delivered until the event loop runs. Waiting for three calls also shows that
    // quick assignments are not merged into the last one.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(allOnMain);
}

TEST(Bindable, NeverDeliversInsideTheAssignmentNorAnAbsentValue) {
    auto b = Bindable<std::string>::create(std::string("initial"));
    int calls = 0;
    b->observer = [&](const std::string&) { ++calls; };
    b->setValue(std::string("x"));
    EXPECT_EQ(calls, 0);
    b->setValue(std::nullopt);
    EXPECT_FALSE(b->value().has_value());
    // Spins for a fixed time instead of waiting for the first call, which would return too early
    // to notice a second one.
    test::spinEventLoop(30ms);
    // The single call is for "x", which is delivered although the value was cleared meanwhile;
    // neither "initial" nor the cleared value causes one.
    EXPECT_EQ(calls, 1);
}

TEST(Bindable, ObserverSetAfterAssignmentButBeforeDeliveryGetsIt) {
    auto b = Bindable<double>::create();
    b->setValue(0.5);
    double got = -1;
    // The observer is looked up at delivery, not at assignment, so setting it before the loop next
    // runs is early enough.
    b->observer = [&](const double& v) { got = v; };
    ASSERT_TRUE(test::waitUntil([&] { return got == 0.5; }));
}

TEST(Bindable, WithoutMainQueueOptionStoresButNeverCalls) {
    auto b = Bindable<int>::create(std::nullopt, BindingOptions{0});
    int calls = 0;
    b->observer = [&](const int&) { ++calls; };
    b->setValue(7);
    test::spinEventLoop(30ms);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(b->value(), 7);
}

TEST(Bindables, CallsObserversInOrderOncePerValue) {
    auto b = Bindables<float>::create();
    std::vector<std::string> calls;
    b->observers.push_back([&](const float&) { calls.push_back("a"); });
    b->observers.push_back([&](const float&) { calls.push_back("b"); });
    b->observers.push_back([&](const float&) { calls.push_back("c"); });
    b->setValue(1.f);
    b->setValue(2.f);
    ASSERT_TRUE(test::waitUntil([&] { return calls.size() == 6; }));
    // The first value goes through all three observers before the second starts; grouping by
    // observer would give a, a, b, b, c, c.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "a", "b", "c"}));
}

// --- dispatch timer

TEST(DispatchTimer, TicksOffTheMainThreadAndNeverAfterCancel) {
    auto timer = DispatchTimer::create(0.02, 0);
    std::atomic<int> ticks{0};
    std::atomic<bool> onMain{false};
    timer->setEventHandler([&] {
        // Once true it stays true, so a single tick on the main thread is enough to fail the test.
        onMain = onMain || platform::MainQueue::isMainThread();
        ++ticks;
    });
    EXPECT_EQ(timer->state(), DispatchTimer::State::suspended);
    timer->resume();
    timer->resume(); // no second source
    ASSERT_TRUE(test::waitUntil([&] { return ticks.load() >= 3; }));
    timer->cancel();
    EXPECT_EQ(timer->state(), DispatchTimer::State::cancelled);
    EXPECT_FALSE(timer->hasTimer());
    // Read after cancel has returned, so a handler still counting past that point would show up as
    // a difference below.
    int atCancel = ticks.load();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ticks.load(), atCancel);
    EXPECT_FALSE(onMain);

    timer->resume(); // resumed, but without a source nothing ticks
    EXPECT_EQ(timer->state(), DispatchTimer::State::resumed);
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(ticks.load(), atCancel);
}

TEST(DispatchTimer, RestartMakesANewSourceAndTicksAgain) {
    auto timer = DispatchTimer::create(0.02, 0);
    std::atomic<int> ticks{0};
    timer->setEventHandler([&] { ++ticks; });
    timer->resume();
    timer->cancel();
    // Usually 0, as cancel follows resume at once, but a tick that slipped in between must not
    // count towards the two awaited below.
    int before = ticks.load();
    // Unlike resume after a cancel, restart creates a source and starts it in one call.
    timer->restart();
    EXPECT_EQ(timer->state(), DispatchTimer::State::resumed);
    ASSERT_TRUE(test::waitUntil([&] { return ticks.load() >= before + 2; }));
    // Needed before the scope ends: ticks is declared after timer and so destroyed first, while
    // the handler still refers to it.
    timer->cancel();
}

// The first timer is destroyed without ever being resumed and only has to go quietly. The second
// is dropped right after resume, and its counter outlives it, so a late tick could be seen.
TEST(DispatchTimer, DroppedTimerNeverTicksAndUnresumedDestroysCleanly) {
    std::atomic<int> ticks{0};
    { auto never = DispatchTimer::create(1, 1); }
    {
        auto timer = DispatchTimer::create(0.01, 0.05);
        timer->setEventHandler([&] { ++ticks; });
        timer->resume();
    }
    std::this_thread::sleep_for(120ms);
    EXPECT_EQ(ticks.load(), 0);
}

// --- error record

TEST(OVError, KindFollowsTheCodeTable) {
    struct Row {
        std::int64_t code;
        ErrorType type;
    };
    // Codes are matched one by one, not by range: -1009 and -1005 both mean noNetwork, while -1010
    // and -1007 beside them fall back to general, as do 0 and positive codes.
    const Row rows[] = {
        {-1017, ErrorType::dataParsing}, {-1015, ErrorType::general},        {-1013, ErrorType::invalidAuthToken},
        {-1011, ErrorType::general},     {-1009, ErrorType::noNetwork},      {-1007, ErrorType::general},
        {-1005, ErrorType::noNetwork},   {-1003, ErrorType::serverNotFound}, {-1001, ErrorType::timeOut},
        {-999, ErrorType::cancel},       {-1010, ErrorType::general},        {-998, ErrorType::general},
        {-1016, ErrorType::general},     {-1000, ErrorType::general},        {-1019, ErrorType::general},
        {-997, ErrorType::general},      {500, ErrorType::general},          {0, ErrorType::general},
    };
    for (const auto& r : rows) {
        OVError e = OVError::fromPlatformError("message", r.code);
        EXPECT_EQ(e.type, r.type) << r.code;
        EXPECT_EQ(e.code, r.code);
        EXPECT_EQ(e.localizedDescription, "message");
    }
    EXPECT_EQ(ErrorType::timeOut, ErrorType::timeOut);
    EXPECT_NE(ErrorType::timeOut, ErrorType::cancel);
}

// --- flag defaults

class FlagDefaultsTest : public ::testing::Test {
protected:
    // The variable has to be set before the reset, so that the store opened next lies in the new
    // folder and starts empty.
    void SetUp() override {
        dir_ = test::makeTempDir();
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        platform::UserDefaults::resetStandard();
    }
    void TearDown() override {
        platform::UserDefaults::standard().synchronize(); // no write in flight into the folder
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir_, ec);
    }
    std::filesystem::path dir_;
};

TEST_F(FlagDefaultsTest, FreshStoreGivesTheDefaults) {
    EXPECT_FALSE(userDefaultsBool(Defaults::didFinishedOnboarding.key, Defaults::didFinishedOnboarding.defaultValue));
    EXPECT_TRUE(userDefaultsBool(Defaults::launchAtLogin.key, Defaults::launchAtLogin.defaultValue));
    EXPECT_EQ(userDefaultsCGFloat(Defaults::scrollSpeed.key, Defaults::scrollSpeed.defaultValue), 5.0);
    EXPECT_TRUE(userDefaultsBool(Defaults::isPauseOnSilence.key, Defaults::isPauseOnSilence.defaultValue));
    EXPECT_FLOAT_EQ(userDefaultsFloat(Defaults::referenceNoiseLevel.key, Defaults::referenceNoiseLevel.defaultValue),
                    0.2f);
    EXPECT_EQ(userDefaultsString(Defaults::fcmToken.key, Defaults::fcmToken.defaultValue), std::nullopt);
}

TEST_F(FlagDefaultsTest, WrittenValuesSurviveARestart) {
    setDidFinishedOnboarding(true);
    setLaunchAtLoginDefault(false);
    setScrollSpeed(7.5);
    setPauseOnSilence(false);
    setFcmToken(std::string("token-1"));
    setReferenceNoiseLevel(0.35f);
    platform::UserDefaults::resetStandard(); // a restart: flushes, then reads the file again
    // The keys are spelled out, misspellings included, because they are what lies in stored
    // settings; correcting one would lose the user's value. Each fallback differs from what was
    // written, so a lost write cannot pass: launch at login was stored as false and is read with
    // true.
    EXPECT_TRUE(userDefaultsBool("didFinishedOnboarding", false));
    EXPECT_FALSE(userDefaultsBool("kLauchAtLogin", true));
    EXPECT_EQ(userDefaultsCGFloat("kScrollSpeed", 5.0), 7.5);
    EXPECT_FALSE(userDefaultsBool("kIsPauseOnSilence", true));
    EXPECT_EQ(userDefaultsString("FCM_TOKKEN_KEY", std::nullopt), "token-1");
    EXPECT_FLOAT_EQ(userDefaultsFloat("kReferenceNoiseLevel", 0.2f), 0.35f);
}

TEST_F(FlagDefaultsTest, AValueOfAnotherTypeReadsAsTheDefault) {
    platform::UserDefaults::standard().set("kIsPauseOnSilence", "yes");
    EXPECT_TRUE(userDefaultsBool("kIsPauseOnSilence", true));
}

TEST_F(FlagDefaultsTest, NoiseLevelIsVisibleOnAnotherThreadAtOnce) {
    std::thread writer([] { setReferenceNoiseLevel(0.35f); });
    // Joining orders the write before the read. No flush or event loop turn comes between, so the
    // new value must be visible in memory straight away.
    writer.join();
    EXPECT_FLOAT_EQ(userDefaultsFloat("kReferenceNoiseLevel", 0.2f), 0.35f);
}
