#pragma once

// Word-level edit counts of a hypothesis against a reference.
struct WordErrorCounts {
    int substitutions = 0;
    int deletions = 0;
    int insertions = 0;
    int referenceWords = 0;

    int errors() const { return substitutions + deletions + insertions; }
    // Errors per reference word; without reference words, 1 if anything was inserted, else 0.
    double rate() const;
    double percent() const { return rate() * 100; }

    WordErrorCounts operator+(const WordErrorCounts& other) const;
    WordErrorCounts& operator+=(const WordErrorCounts& other);
    bool operator==(const WordErrorCounts&) const = default;
};
