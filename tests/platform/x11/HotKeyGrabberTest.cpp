#include "platform/system/Process.h"
#include "platform/x11/GlobalKeyMonitor.h"
#include "platform/x11/HotKeyGrabber.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>

#include <X11/keysym.h>

#include <string>
#include <vector>

namespace ov::platform {
namespace {

using namespace std::chrono_literals;

const KeyCombination altS{XK_s, optionModifier};
const KeyCombination altP{XK_p, optionModifier};

void xdotool(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(Process::run("/usr/bin/xdotool", arguments).succeeded());
}

// On the tests' X server, typed with xdotool (the XTEST extension, as a keyboard would).
class HotKeyGrabberTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs the tests' X server";
    }
    std::vector<std::string> events;
    HotKeyGrabber grabber{[this](int id, HotKeyGrabber::Event event) {
        events.push_back(std::to_string(id) + (event == HotKeyGrabber::Event::pressed ? " down" : " up"));
    }};

    // Waits for the events expected, then a little longer for any that should not come.
    std::vector<std::string> eventsAfter(std::size_t count) {
        test::waitUntil([&] { return events.size() >= count; });
        test::spinEventLoop(150ms);
        auto seen = events;
        events.clear();
        return seen;
    }
};

TEST_F(HotKeyGrabberTest, ATypedCombinationIsOnePressAndOneReleaseWhateverTheLockKeys) {
    ASSERT_TRUE(grabber.isActive());
    ASSERT_EQ(grabber.grab(7, altS), GrabResult::grabbed);
    xdotool({"key", "alt+s"});
    EXPECT_EQ(eventsAfter(2), (std::vector<std::string>{"7 down", "7 up"}));

    // Other keys and the key without its modifier are not ours.
    xdotool({"key", "alt+p", "s"});
    EXPECT_EQ(eventsAfter(0), std::vector<std::string>{});

    for (const char* lock : {"Num_Lock", "Caps_Lock"}) {
        xdotool({"key", lock});
        xdotool({"key", "alt+s"});
        const auto seen = eventsAfter(2);
        xdotool({"key", lock}); // off again
        EXPECT_EQ(seen, (std::vector<std::string>{"7 down", "7 up"})) << lock;
    }

    grabber.ungrab(7);
    xdotool({"key", "alt+s"});
    EXPECT_EQ(eventsAfter(0), std::vector<std::string>{});
}

TEST_F(HotKeyGrabberTest, AHeldKeyFiresOnce) {
    ASSERT_EQ(grabber.grab(1, altS), GrabResult::grabbed);
    xdotool({"keydown", "alt+s"});
    // Longer than the server's auto-repeat delay (660 ms), so repeats come while it is held.
    test::spinEventLoop(1200ms);
    xdotool({"keyup", "alt+s"});
    EXPECT_EQ(eventsAfter(2), (std::vector<std::string>{"1 down", "1 up"}));
}

TEST_F(HotKeyGrabberTest, ACombinationAnotherClientHoldsIsRefusedAndTheOthersWork) {
    std::vector<std::string> elsewhere;
    HotKeyGrabber otherClient([&](int, HotKeyGrabber::Event) { elsewhere.push_back("other"); });
    ASSERT_EQ(otherClient.grab(1, altS), GrabResult::grabbed);

    EXPECT_EQ(grabber.grab(1, altS), GrabResult::alreadyGrabbed);
    ASSERT_EQ(grabber.grab(2, altP), GrabResult::grabbed);
    xdotool({"key", "alt+p"});
    EXPECT_EQ(eventsAfter(2), (std::vector<std::string>{"2 down", "2 up"}));
    xdotool({"key", "alt+s"});
    test::waitUntil([&] { return elsewhere.size() == 2; });
    EXPECT_EQ(eventsAfter(0), std::vector<std::string>{}) << "the other client keeps its key";

    // Once the other client lets go, the combination is free.
    otherClient.ungrab(1);
    EXPECT_EQ(grabber.grab(1, altS), GrabResult::grabbed);
}

} // namespace
} // namespace ov::platform
