#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// How windows are decoded. The defaults are the application's fixed choices: transcribe with
// the language forced, no timestamps, greedy first, then sampling at a higher temperature when
// the result looks like a failure.
struct WhisperDecodingOptions {
    float temperature = 0.0f;
    float temperatureIncrement = 0.2f;
    int temperatureFallbacks = 3;
    int sampleLength = 224; // at most this many tokens are generated per window
    int topK = 5;           // sampling draws from the k most likely tokens
    float compressionRatioThreshold = 2.4f;
    float logProbThreshold = -1.0f;
    float firstTokenLogProbThreshold = -1.5f;
    float noSpeechThreshold = 0.9f;
    // Forbids the checkpoint's begin_suppress_tokens (blank, end of text) as the first token.
    bool suppressBlank = false;
    std::vector<int> suppressTokens; // never generated
    // Phrases are marked with the times where they start and end (<|0.00|> to <|30.00|>, the
    // first within a second of the window's start), as the model was also trained to; the
    // attempt's tokens keep the marks and its text leaves them out.
    bool timestamps = false;
    std::uint64_t seed = 0;          // of the sampler, so runs repeat exactly
    // Asked before each window, each encoder layer and each token; once it answers true the decode ends early with
    // what it has (a caller that no longer needs the text frees the thread for one that does).
    std::function<bool()> stop;
};
