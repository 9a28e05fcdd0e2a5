/*
 * rate divides all errors by reference words, and + and += add all four fields, so a rate over
 * summed clips weights each clip by its word count. Example: 2 errors in 10 words plus 1 in 5
 * gives 3/15 = 0.2.
 */
#include "core/benchmark/WordErrorCounts.h"

double WordErrorCounts::rate() const
{
    if (referenceWords > 0) return double(errors()) / double(referenceWords);
    return errors() > 0 ? 1.0 : 0.0;
}

WordErrorCounts WordErrorCounts::operator+(const WordErrorCounts& other) const
{
    WordErrorCounts sum = *this;
    sum += other;
    return sum;
}

WordErrorCounts& WordErrorCounts::operator+=(const WordErrorCounts& other)
{
    substitutions += other.substitutions;
    deletions += other.deletions;
    insertions += other.insertions;
    referenceWords += other.referenceWords;
    return *this;
}
