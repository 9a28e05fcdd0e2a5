#pragma once

#include <span>

// Whisper writes words into windows that hold no sound at all (digital silence comes out as
// " you"), and the no-speech probability does not always catch it, so such windows are not
// decoded. A window is audible when its loudest 20 ms frame reaches -70 dBFS: far below any
// speech a recording keeps, above dither and the noise floor of a silent line.
namespace WindowAudibility {

constexpr double thresholdDecibels = -70.0;
constexpr double frameSeconds = 0.02;

bool audible(std::span<const float> samples, int sampleRate);

} // namespace WindowAudibility
