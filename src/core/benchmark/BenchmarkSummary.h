#pragma once

#include "core/benchmark/WordErrorCounts.h"

// Scores over a set of clips. Silent clips (no reference word) add no errors; they are only
// counted, together with how many of them the engine nevertheless filled with words.
struct BenchmarkSummary {
    WordErrorCounts counts;       // on normalised text
    WordErrorCounts foldedCounts; // on text with diacritics folded away
    int scoredClips = 0;
    int silenceClips = 0;
    int hallucinatedClips = 0;

    double wer() const { return counts.rate(); }
    double foldedWER() const { return foldedCounts.rate(); }

    bool operator==(const BenchmarkSummary&) const = default;
};
