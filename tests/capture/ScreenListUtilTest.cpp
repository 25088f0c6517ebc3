/*
 * Checks how monitor names are read from EDID bytes and how displays are listed with their
 * snapshots. The EDID cases need no X server, since a helper builds the block in memory and the
 * parser takes it directly. The display cases read a live server: one uses whatever DISPLAY names
 * and expects a single 1920x1080 screen, the other starts a private two-screen server and points
 * DISPLAY at it. Both are skipped when their server is not available.
 */
#include "capture/ScreenListUtil.h"

#include "X11Fixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <numeric>

namespace ov {
namespace {

// A 128-byte EDID block: vendor "DEL" (0x10AC), product 0xA0C4, serial 0x12345678, and an
// optional monitor name descriptor.
std::vector<std::uint8_t> edidFixture(const std::string& name, std::uint32_t serial = 0x12345678) {
    std::vector<std::uint8_t> b(128, 0);
    const std::uint8_t header[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), b.begin());
    b[8] = 0x10;
    b[9] = 0xAC;
    b[10] = 0xC4;
    b[11] = 0xA0;
    // The serial is stored low byte first: 0x12345678 becomes 78 56 34 12 in bytes 12 to 15.
    for (int i = 0; i < 4; ++i) {
        b[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    }
    b[18] = 1;
    b[19] = 4;
    // Descriptor 1: a detailed timing (non-zero pixel clock); descriptor 2: the name.
    b[54] = 0x01;
    b[55] = 0x1D;
    if (!name.empty()) {
        // The second 18-byte descriptor starts at 54 + 18 = 72. Its first bytes stay zero, which
        // tells it apart from a timing.
        const std::size_t d = 72;
        b[d + 3] = 0xFC;
        for (std::size_t i = 0; i < 13; ++i) {
            // A name shorter than 13 characters ends with a line feed and is padded with spaces:
            // "DELL U2720Q" fills 11 bytes, then 0x0A, then one 0x20. A longer name is cut at 13,
            // with no terminator.
            b[d + 5 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : (i == name.size() ? 0x0A : 0x20);
        }
    }
    // This must come last, as it makes all 128 bytes sum to a multiple of 256. If the first 127
    // already do, 256 narrows to 0.
    b[127] = static_cast<std::uint8_t>(256 - std::accumulate(b.begin(), b.begin() + 127, 0u) % 256);
    return b;
}

TEST(ScreenListUtil, MonitorNamesComeFromEdid) {
    const auto named = Monitor::fromEdid(edidFixture("DELL U2720Q"));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->productName, "DELL U2720Q");
    EXPECT_EQ(named->vendorID, 0x10AC);
    EXPECT_EQ(named->productID, 0xA0C4);
    EXPECT_EQ(named->serialNumber, 0x12345678);
    EXPECT_EQ(platform::Edid::parse(edidFixture("X"))->vendorCode, "DEL");

    const auto unnamed = Monitor::fromEdid(edidFixture("", 0));
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->productName, "LCD Screen");
    EXPECT_EQ(unnamed->serialNumber, 0);

    auto corrupt = edidFixture("DELL");
    // Byte 100 is zero in the fixture, so the flip adds 255 to the sum while the header, the
    // identity and the name stay intact.
    corrupt[100] ^= 0xFF; // checksum no longer adds up
    EXPECT_FALSE(Monitor::fromEdid(corrupt));
    EXPECT_FALSE(Monitor::fromEdid({0x00, 0xFF}));
}

TEST(ScreenListUtil, OneDisplayWithItsSnapshot) {
    if (!test::hasXServer()) {
        GTEST_SKIP() << "needs an X server (DISPLAY); ./test.sh starts Xvfb";
    }
    EXPECT_FALSE(ScreenListUtil::hasMultipleScreens());
    const auto screens = ScreenListUtil::screensWithSnapshots();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].order, 1);
    EXPECT_NE(screens[0].displayID, 0u);
    EXPECT_EQ(screens[0].bounds, (platform::PixelRect{0, 0, 1920, 1080}));
    ASSERT_TRUE(screens[0].image);
    EXPECT_EQ(screens[0].image->size(), QSize(1920, 1080));
    // Xvfb describes no monitor: no EDID, no record.
    EXPECT_TRUE(ScreenListUtil::monitors().empty());
}

TEST(ScreenListUtil, TwoJoinedScreensCountAsSeveralDisplays) {
    test::PrivateXServer server({"+xinerama", "-screen", "0", "800x600x24", "-screen", "1", "640x480x24"});
    if (!server.isRunning()) {
        GTEST_SKIP() << "Xvfb could not be started";
    }
    const auto displays = platform::DisplayList::displays(server.display());
    // Xvfb lays its screens out at the origin, one above the other.
    ASSERT_EQ(displays.size(), 2u);
    EXPECT_EQ(displays[0].bounds, (platform::PixelRect{0, 0, 800, 600}));
    EXPECT_EQ(displays[1].bounds, (platform::PixelRect{0, 0, 640, 480}));
    // Both screens start at the origin, so position cannot tell them apart; the ids must.
    EXPECT_NE(displays[0].displayID, displays[1].displayID);

    const test::ScopedEnv display("DISPLAY", server.display()); // the later tests use the shared server again
    EXPECT_TRUE(ScreenListUtil::hasMultipleScreens());
    const auto screens = ScreenListUtil::screensWithSnapshots();
    ASSERT_EQ(screens.size(), 2u);
    EXPECT_EQ(screens[0].order, 1);
    EXPECT_EQ(screens[1].order, 2);
    ASSERT_TRUE(screens[1].image);
    // The second screen's own size shows that its snapshot was not taken from the first.
    EXPECT_EQ(screens[1].image->size(), QSize(640, 480));
}

} // namespace
} // namespace ov
