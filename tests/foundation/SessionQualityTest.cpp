/*
 * Checks how raw numbers become quality and aspect-ratio values, with nullopt for a number that
 * matches none, and which texts and width factor those values give.
 */
#include "foundation/SessionQuality.h"

#include <gtest/gtest.h>

using namespace ov;

TEST(SessionQuality, RawValuesAndTexts) {
    EXPECT_EQ(sessionQualityFromRaw(1080.0), SessionQuality::hd1080);
    EXPECT_EQ(sessionQualityFromRaw(360.0), SessionQuality::vga360);
    // Matching is exact: 1080.5 is not rounded down to 1080, nor 721 to 720.
    for (double bad : {1080.5, 1000.0, 0.0, 721.0}) {
        EXPECT_EQ(sessionQualityFromRaw(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(displayText(SessionQuality::hd1080), "1080p HD");
    EXPECT_EQ(displayText(SessionQuality::hd720), "720p HD");
    EXPECT_EQ(displayText(SessionQuality::vga480), "480p");
    EXPECT_EQ(displayText(SessionQuality::vga360), "360p");
}

TEST(AspectRatio, RawValuesTextsAndFactors) {
    EXPECT_EQ(aspectRatioFromRaw(2), AspectRatio::_11x9);
    EXPECT_EQ(aspectRatioFromRaw(3), std::nullopt);
    EXPECT_EQ(aspectRatioFromRaw(-1), std::nullopt);
    EXPECT_EQ(displayText(AspectRatio::_16x9), "16:9");
    EXPECT_EQ(displayText(AspectRatio::_4x3), "4:3");
    EXPECT_EQ(displayText(AspectRatio::_11x9), "11:9");
    // 4 / 3 in single precision, hence the float comparison with its small tolerance.
    EXPECT_FLOAT_EQ(widthPerHeight(AspectRatio::_4x3), 1.3333334f);
}
