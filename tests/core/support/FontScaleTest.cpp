/*
 * Tests the font scale rules: values are rounded to one decimal and kept between 0.8 and 1.6, and
 * the step helpers move by 0.1 and report when a limit is reached.
 */
#include "core/support/FontScale.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(FontScale, ClampRoundsToOneDecimalWithinRange)
{
    // Worked cases: 1.05 rounds up to 1.1, 0.74 rises to the 0.8 floor, and NaN falls back to 1.0
    // rather than to a limit.
    const std::vector<std::pair<double, double>> cases{
        {1.0, 1.0}, {1.04, 1.0}, {1.05, 1.1}, {1.15, 1.2}, {0.0, 0.8}, {-3.0, 0.8}, {0.74, 0.8},
        {1.64, 1.6}, {9.0, 1.6}, {1.2000000000000002, 1.2},
        // A damaged setting must not carry NaN into font sizes.
        {std::nan(""), 1.0}, {HUGE_VAL, 1.6}, {-HUGE_VAL, 0.8},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_DOUBLE_EQ(FontScale::clamp(input), expected) << input;
}

TEST(FontScale, StepsReachTheLimitsAndStopThere)
{
    double scale = 1.0;
    for (int i = 0; i < 5; ++i) scale = FontScale::increased(scale);
    EXPECT_DOUBLE_EQ(scale, 1.5);
    EXPECT_TRUE(FontScale::canIncrease(scale));
    scale = FontScale::increased(scale);
    EXPECT_DOUBLE_EQ(scale, 1.6);
    EXPECT_FALSE(FontScale::canIncrease(scale));
    EXPECT_DOUBLE_EQ(FontScale::increased(scale), 1.6);

    // Eight steps of 0.1 take 1.6 down to exactly the 0.8 floor.
    for (int i = 0; i < 8; ++i) scale = FontScale::decreased(scale);
    EXPECT_DOUBLE_EQ(scale, 0.8);
    EXPECT_FALSE(FontScale::canDecrease(scale));
    EXPECT_TRUE(FontScale::canDecrease(0.9));
    // Unrounded sums near the limits still count as the limits.
    EXPECT_FALSE(FontScale::canIncrease(0.1 * 16));
    EXPECT_FALSE(FontScale::canDecrease(0.1 * 8));
}
