/*
 * A reference of only punctuation or spaces normalises to empty and counts as none.
 */
#include "core/benchmark/BenchmarkClip.h"

#include "core/benchmark/TranscriptionBenchmark.h"

bool BenchmarkClip::hasReference() const
{
    return !TranscriptionBenchmark::normalize(reference).isEmpty();
}
