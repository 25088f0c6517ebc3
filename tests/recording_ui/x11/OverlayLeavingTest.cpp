// An overlay ordered out so that a screen capture starting right after sees nothing of it, on the
// tests' X server without a compositing manager and with one: until it says it is gone the screen
// may still show it, once gone the desktop shows as it is, and nothing flashes black meanwhile (a
// window manager may do so where a see-through window is unmapped under a compositor).
#include "recording_ui/CountdownWindow.h"
#include "recording_ui/OverlayTestSupport.h"
#include "support/TestScene.h"
#include "support/TestSupport.h"

#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

namespace ov::test {
namespace {

using namespace std::chrono_literals;

// The colour of the screen at a pixel, read on a connection of its own.
QColor screenColour(xcb_connection_t* c, QPoint at) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(at.x()), std::int16_t(at.y()), 1, 1, ~0u),
        nullptr);
    QColor colour;
    if (reply && xcb_get_image_data_length(reply) >= 4) {
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(reply), sizeof value);
        colour = QColor::fromRgb(value & 0xffffff);
    }
    std::free(reply);
    return colour;
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 &&
           std::abs(a.blue() - b.blue()) < 24;
}

// Reads one pixel of the screen as fast as it can while it lives, and tells whether it ever
// showed black.
class BlackWatch {
public:
    explicit BlackWatch(QPoint at) : at_(at) {
        connection_ = xcb_connect(nullptr, nullptr);
        thread_ = std::thread([this] {
            while (running_) {
                if (screenColour(connection_, at_) == QColor(Qt::black)) sawBlack_ = true;
            }
        });
    }
    ~BlackWatch() {
        running_ = false;
        thread_.join();
        xcb_disconnect(connection_);
    }
    bool sawBlack() const { return sawBlack_; }

private:
    QPoint at_;
    xcb_connection_t* connection_ = nullptr;
    std::atomic<bool> running_{true};
    std::atomic<bool> sawBlack_{false};
    std::thread thread_;
};

class OverlayLeavingTest : public ::testing::TestWithParam<bool> {
protected:
    bool composited() const { return GetParam(); }

    void SetUp() override {
        if (!onXServer()) GTEST_SKIP() << "needs the tests' X server (QT_QPA_PLATFORM=xcb)";
        if (!Compositor::isSwitchable()) GTEST_SKIP() << "the tests' compositor cannot be switched here";
        ASSERT_TRUE(waitForWindowManager());
        desktop = std::make_unique<SwitchedDesktop>(composited());
        ASSERT_TRUE(desktop->isReady());
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        target = std::make_unique<ForeignTarget>(screen.adjusted(0, 60, 0, -40));
        ASSERT_TRUE(target->isShown());
        connection = xcb_connect(nullptr, nullptr);
        ASSERT_TRUE(waitUntil([&] { return near(screenColour(connection, desktopPoint), targetBlue); }, 10s));
    }
    void TearDown() override {
        if (connection) xcb_disconnect(connection);
        target.reset();
        desktop.reset();
    }

    const QColor targetBlue{0x33, 0x66, 0xcc};
    const QPoint desktopPoint{300, 700}; // under the countdown's backdrop, beside its ring
    std::unique_ptr<SwitchedDesktop> desktop;
    std::unique_ptr<ForeignTarget> target;
    xcb_connection_t* connection = nullptr;
};

TEST_P(OverlayLeavingTest, TheCountdownIsGoneFromTheScreenWhenItSaysSoAndNeverFlashesBlack) {
    const QColor ring = CountdownView::countdownColor();
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto countdown = std::make_unique<CountdownWindow>(std::nullopt);
        countdown->orderFront(false);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(countdown.get()));
        const QPoint mark = countdown->mapToGlobal(countdown->ringMark());
        ASSERT_TRUE(waitUntil([&] { return near(screenColour(connection, mark), ring); }, 5s)) << "no ring";

        bool gone = false;
        QColor atTheMark;
        QColor onTheDesktop;
        {
            BlackWatch watch(desktopPoint);
            countdown->orderOutLeavingNoTrace(countdown->ringMark(), ring, 1500ms, [&] {
                gone = true;
                atTheMark = screenColour(connection, mark);
                onTheDesktop = screenColour(connection, desktopPoint);
            });
            ASSERT_TRUE(waitUntil([&] { return gone; }, 5s));
            spinEventLoop(100ms);
            EXPECT_FALSE(watch.sawBlack()) << "the screen flashed black as the countdown left";
        }
        EXPECT_FALSE(countdown->isVisible());
        EXPECT_FALSE(near(atTheMark, ring)) << "gone while the screen still showed the ring";
        EXPECT_TRUE(near(onTheDesktop, targetBlue))
            << "gone while the desktop showed " << onTheDesktop.name().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, OverlayLeavingTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Composited") : std::string("Plain");
                         });

} // namespace
} // namespace ov::test
