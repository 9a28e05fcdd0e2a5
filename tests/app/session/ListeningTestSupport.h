#pragma once

#include "support/controller/ControllerHarness.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Steps the listening tests share: start, and speak into a fake capture the way a real one
// delivers (80 ms blocks).
namespace ListeningTest {

using Channel = AudioMixer::Channel;
using Phase = AppModel::Phase;

inline constexpr size_t captureBlock = 1280;

inline bool startListening(AppModel& model)
{
    model.listen();
    return waitUntil([&] { return model.phase() == Phase::listening && !model.isStarting(); });
}

inline void deliverInBlocks(FakeLiveCapture& capture, const std::vector<float>& samples)
{
    for (size_t at = 0; at < samples.size(); at += captureBlock) {
        const size_t end = std::min(samples.size(), at + captureBlock);
        capture.deliver(std::vector<float>(samples.begin() + at, samples.begin() + end));
    }
}

// One utterance of `seconds` of tone, then enough quiet to end it.
inline void speak(FakeLiveCapture& capture, double seconds)
{
    deliverInBlocks(capture, speechThenSilence(seconds, 1.0));
}

inline float peak(const std::vector<float>& samples)
{
    float loudest = 0.0f;
    for (float v : samples) loudest = std::max(loudest, std::abs(v));
    return loudest;
}

} // namespace ListeningTest
