#include "app/ui/widgets/LevelMeter.h"

#include <QTest>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Columns whose middle pixel is clearly coloured (the fill), as opposed to the faint track.
int filledColumns(LevelMeter& meter)
{
    const QImage image = meter.grab().toImage();
    int filled = 0;
    for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, image.height() / 2);
        if (c.alpha() > 200 && c.saturation() > 120) ++filled;
    }
    return filled;
}

// Sets the level and waits for the glide to end there.
::testing::AssertionResult settle(LevelMeter& meter, float value)
{
    meter.setValue(value);
    if (QTest::qWaitFor([&] { return meter.shownFraction() == double(meter.value()); }, 5000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
        << "the bar stopped at " << meter.shownFraction() << ", not at " << meter.value();
}

} // namespace

TEST(LevelMeter, FillsTheWidthInProportionToTheLevel)
{
    LevelMeter meter;
    meter.resize(200, 6);
    const struct {
        float value;
        int minimum;
        int maximum;
    } cases[] = {
        {0.5f, 96, 104},
        {0.25f, 46, 54},
        {1.0f, 196, 200},
        {0.0f, 1, 3},   // never thinner than 2 pixels
        {1.7f, 196, 200}, // held to the full width
        {-0.3f, 1, 3},
        {std::numeric_limits<float>::quiet_NaN(), 1, 3},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(settle(meter, c.value));
        const int filled = filledColumns(meter);
        EXPECT_GE(filled, c.minimum) << "level " << c.value;
        EXPECT_LE(filled, c.maximum) << "level " << c.value;
    }
}

TEST(LevelMeter, GlidesFromOneLevelToTheNext)
{
    LevelMeter meter;
    meter.resize(200, 6);
    ASSERT_TRUE(settle(meter, 0.2f));
    meter.setValue(0.8f);
    EXPECT_FLOAT_EQ(meter.value(), 0.8f);
    // Right after the change the bar still shows (about) the old level ...
    EXPECT_LT(meter.shownFraction(), 0.5);
    // ... and reaches the new one within the glide.
    EXPECT_TRUE(QTest::qWaitFor([&] { return meter.shownFraction() == double(0.8f); }, 5000))
        << "the bar stopped at " << meter.shownFraction();
}

TEST(LevelMeter, FillRunsFromGreenToOrange)
{
    LevelMeter meter;
    meter.resize(200, 6);
    ASSERT_TRUE(settle(meter, 1.0f));
    const QImage image = meter.grab().toImage();
    const QColor left = image.pixelColor(3, 3);
    const QColor right = image.pixelColor(196, 3);
    EXPECT_GT(left.green(), left.red());
    EXPECT_GT(right.red(), right.green());
    EXPECT_LT(right.blue(), 60);
}
