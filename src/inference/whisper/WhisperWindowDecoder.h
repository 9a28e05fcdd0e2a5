#pragma once

#include "inference/whisper/WhisperConfig.h"
#include "inference/whisper/WhisperDecoder.h"
#include "inference/whisper/WhisperDecodingOptions.h"
#include "inference/whisper/WhisperResult.h"
#include "inference/whisper/WhisperTokenizer.h"

#include <random>
#include <string>
#include <vector>

// Decodes one encoded window: the forced prompt (start of transcript, language, transcribe,
// no timestamps), greedy decoding, and sampling at higher temperatures when the result looks
// like a failure; a window the model judges silent gives empty text. When every attempt looks
// failed, the one kept is the likeliest (highest average log-probability) of those that do not
// repeat themselves, or of all when each does: not simply the last, most random sample (the
// first-token rule, judged before any temperature, fails every sample once greedy fails it).
class WhisperWindowDecoder {
public:
    // What one attempt produced, with the figures the fallback rules look at.
    struct Attempt {
        std::vector<int> tokens; // generated, without end of text
        std::string text;
        float temperature = 0.0f;
        double averageLogProb = 0.0;  // over the tokens and the end of text
        double firstTokenLogProb = 0.0;
        double compressionRatio = 0.0;
        double noSpeechProb = 0.0;
        bool silent = false;
        int decodes = 0; // greedy plus the fallbacks tried
    };

    // Text the model placed in time, in seconds from the window's start.
    struct Phrase {
        double start = 0.0;
        double end = 0.0;
        std::string text;
    };

    WhisperWindowDecoder(const WhisperConfig& config, WhisperDecoder& decoder,
                         const WhisperTokenizer& tokenizer);

    // languageToken: the prompt's language token. Returns the attempt that was kept.
    Attempt decode(const std::vector<float>& encoderOutput, int languageToken,
                   const WhisperDecodingOptions& options, std::mt19937_64& random);

    // Whether the attempt passed the checks that send a window to the next temperature.
    bool passes(const Attempt& attempt, const WhisperDecodingOptions& options) const;
    // The phrases of tokens decoded with timestamps; a last phrase the model left open ends at
    // windowSeconds.
    std::vector<Phrase> phrases(const std::vector<int>& tokens, double windowSeconds) const;

    // UTF-8 bytes of the text over the bytes of its zlib compression (0 for empty text).
    static double compressionRatio(const std::string& text);

private:
    // Keeps timestamps in order and in pairs around text (the model's own rules for them).
    void applyTimestampRules(std::vector<float>& logits, const std::vector<int>& generated) const;
    int timestampBegin() const { return config_.noTimestamps + 1; }
    Attempt sample(const std::vector<float>& firstLogits, std::size_t promptLength, float temperature,
                   const WhisperDecodingOptions& options, std::mt19937_64& random);

    const WhisperConfig& config_;
    WhisperDecoder& decoder_;
    const WhisperTokenizer& tokenizer_;
};
