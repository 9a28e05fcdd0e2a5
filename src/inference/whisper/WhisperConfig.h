#pragma once

#include "inference/common/Activation.h"

#include <string>
#include <utility>
#include <vector>

class SafeTensors;

// Sizes, front-end settings and special tokens of a Whisper checkpoint, read from its
// config.json, generation_config.json, preprocessor_config.json and tokenizer.json.
struct WhisperConfig {
    // config.json
    int vocabSize = 0;
    int melBins = 0;
    int modelSize = 0; // d_model
    int encoderLayers = 0;
    int decoderLayers = 0;
    int encoderHeads = 0;
    int decoderHeads = 0;
    int encoderFfnSize = 0;
    int decoderFfnSize = 0;
    int sourcePositions = 0; // encoder positions of one window
    int targetPositions = 0; // decoder context
    Activation activation = Activation::gelu;
    float layerNormEpsilon = 1e-5f; // fixed by the architecture, not stored

    // preprocessor_config.json
    int sampleRate = 0;
    int fftSize = 0;
    int hopLength = 0;
    int windowSamples = 0; // samples of one window (30 s)
    int windowFrames = 0;  // mel frames of one window

    // generation_config.json and tokenizer.json
    int endOfText = 0;
    int startOfTranscript = 0;
    int transcribe = 0;
    int noTimestamps = 0;
    int noSpeech = 0;
    std::vector<std::pair<std::string, int>> languages; // code and token, in token order
    std::vector<int> beginSuppressTokens; // not allowed as the first token, when asked

    // Throws ModelLoadError naming the file and the missing or invalid entry.
    static WhisperConfig load(const std::string& folder);

    // Throws ModelLoadError naming the config.json key whose size the weights do not have, so
    // nothing is sized from an unchecked number.
    void checkWeights(const SafeTensors& weights) const;

    // The language token for a code such as "en", or -1.
    int languageToken(const std::string& code) const;
};
