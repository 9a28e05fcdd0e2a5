#pragma once

#include <cstdint>
#include <vector>

// The fixed sinusoidal position tables of the two model families, [rows x modelSize] float32.
namespace MarianPositions {

// Marian: row p, feature j < d/2 is sin(p / 10000^(2j/d)); feature d/2 + j is the cosine.
std::vector<float> marian(std::int64_t rows, std::int64_t modelSize);
// fairseq (M2M100): frequencies exp(-k ln(10000) / (d/2 - 1)), sines then cosines; the row of
// the padding id is zero.
std::vector<float> fairseq(std::int64_t rows, std::int64_t modelSize, int paddingIndex);

} // namespace MarianPositions
