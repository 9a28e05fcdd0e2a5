#pragma once

#include "core/benchmark/BenchmarkClip.h"
#include "core/benchmark/BenchmarkSummary.h"
#include "core/benchmark/WordErrorCounts.h"

#include <QList>
#include <QString>
#include <utility>

// Word-error-rate scoring of transcriptions against reference texts.
namespace TranscriptionBenchmark {

// Reads a clip list: one "file<TAB>reference" per line; blank lines and "#" comments are
// skipped. Throws BenchmarkParseError at the first malformed line.
QList<BenchmarkClip> parseClips(const QString& text);

// Lower case, with every character that is not a letter, mark or decimal digit acting as a word
// separator; words joined by single spaces.
QString normalize(const QString& text);
// Like normalize, with diacritics removed first (Romanian letters included).
QString fold(const QString& text);

WordErrorCounts counts(const QString& reference, const QString& hypothesis, bool folded = false);

// Pairs of (reference, hypothesis), one per clip.
BenchmarkSummary summary(const QList<std::pair<QString, QString>>& pairs);

} // namespace TranscriptionBenchmark
