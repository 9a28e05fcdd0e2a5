#pragma once

#include <QString>

// One line of a benchmark clip list: an audio file and what is said in it.
struct BenchmarkClip {
    QString file;
    // Empty for a clip of silence.
    QString reference;

    // True when the reference has at least one word once normalised.
    bool hasReference() const;

    bool operator==(const BenchmarkClip&) const = default;
};
