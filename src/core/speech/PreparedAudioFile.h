#pragma once

#include <vector>

// A decoded audio file, ready to transcribe.
struct PreparedAudioFile {
    std::vector<float> samples;               // the whole file, mono, 16 kHz
    std::vector<std::vector<float>> segments; // utterances in file order; never empty
    double duration = 0;                      // seconds
};
