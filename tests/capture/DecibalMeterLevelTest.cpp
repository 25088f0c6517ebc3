/*
 * Checks the lookup table that turns decibels into a meter level from 0 to 1: first its shape,
 * then the entry picked for given levels, then input that is not finite.
 */
#include "capture/DecibalMeterLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov {
namespace {

TEST(DecibalMeterLevel, TableRunsFromOneToZero) {
    DecibalMeterLevel table;
    const auto& entries = table.decibelLookupTable();
    ASSERT_EQ(entries.size(), 400u);
    EXPECT_FLOAT_EQ(entries.front(), 1.0f);
    EXPECT_NEAR(entries.back(), 0.0f, 1e-6f);
    for (std::size_t i = 1; i < entries.size(); ++i) {
        EXPECT_LT(entries[i], entries[i - 1]) << i;
    }
    // 400 entries have 399 steps between them over 80 dB, about -0.2005 dB each; scaleFactor is
    // the inverse, -4.9875 entries per dB.
    EXPECT_FLOAT_EQ(table.decibelResolution, -80.0f / 399.0f);
    EXPECT_FLOAT_EQ(table.scaleFactor, -399.0f / 80.0f);
}

TEST(DecibalMeterLevel, LevelsPickTheEntryBelowTheIndex) {
    DecibalMeterLevel table;
    const auto& e = table.decibelLookupTable();
    struct Case {
        float decibels;
        float expected;
        float approx;
    };
    // The index is cut off, not rounded: -40 dB * -4.9875 = 199.5 picks entry 199. Below the table
    // the level is 0, from 0 dB up it is 1.
    const Case cases[] = {
        {-100.0f, 0.0f, 0.0f},    {-80.0f, e[399], 0.0f},  {-79.99f, e[398], 0.0015f}, {-40.0f, e[199], 0.1001f},
        {-20.0f, e[99], 0.3188f}, {-10.0f, e[49], 0.568f}, {-1.0f, e[4], 0.955f},      {-0.1f, 1.0f, 1.0f},
        {0.0f, 1.0f, 1.0f},       {12.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const float level = table.level(c.decibels);
        EXPECT_FLOAT_EQ(level, c.expected) << c.decibels << " dB";
        EXPECT_NEAR(level, c.approx, 0.0006f) << c.decibels << " dB";
    }
    // -20 dB lands on entry 99, not 100.
    EXPECT_NE(table.level(-20.0f), e[100]);
}

TEST(DecibalMeterLevel, NotANumberAndInfinitiesStayInRange) {
    DecibalMeterLevel table;
    // NaN compares false with every bound, so range checks alone need not catch it; it has to read
    // as silence.
    EXPECT_EQ(table.level(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(table.level(-std::numeric_limits<float>::infinity()), 0.0f);
    EXPECT_EQ(table.level(std::numeric_limits<float>::infinity()), 1.0f);
}

} // namespace
} // namespace ov
