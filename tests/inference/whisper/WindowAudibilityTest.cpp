/*
 * Checks WindowAudibility::audible on 16 kHz windows. Silence, no samples and non-numbers must
 * stay inaudible. A single 20 ms sine burst makes a 30 s window audible once it is loud enough,
 * and the -72 and -69 dBFS cases sit on either side of that point.
 */
#include "inference/whisper/WindowAudibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A window of 30 s at 16 kHz holding one 20 ms burst of a sine at the given RMS level.
std::vector<float> windowWithBurst(double rmsDecibels)
{
    std::vector<float> samples(480000, 0.0f);
    // A sine's peak is √2 times its RMS, so -20 dBFS gives an RMS of 0.1 and a peak of about
    // 0.141.
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDecibels / 20.0);
    // 320 samples are 20 ms at 16 kHz, placed from sample 240000, the window's 15 s midpoint.
    for (int i = 0; i < 320; ++i)
        samples[size_t(240000 + i)] = float(amplitude * std::sin(2 * M_PI * 1000.0 * i / 16000.0));
    return samples;
}

} // namespace

TEST(WindowAudibility, OneFrameAtTheThresholdMakesAWindowAudible)
{
    struct Case {
        const char* name;
        std::vector<float> samples;
        bool audible;
    };
    std::vector<float> notNumbers(16000, std::numeric_limits<float>::quiet_NaN());
    notNumbers[3] = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"digital silence", std::vector<float>(480000, 0.0f), false},
        {"no samples", {}, false},
        {"a burst at -69 dBFS", windowWithBurst(-69.0), true},
        {"a burst at -72 dBFS", windowWithBurst(-72.0), false},
        {"a burst at -20 dBFS", windowWithBurst(-20.0), true},
        {"samples that are not numbers", notNumbers, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowAudibility::audible(c.samples, 16000), c.audible) << c.name;
}
