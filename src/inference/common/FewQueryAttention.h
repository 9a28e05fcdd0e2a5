#pragma once

#include "inference/common/MatrixView.h"

#include <cstdint>
#include <vector>

// Scaled dot-product attention for a few queries (decoding steps) over any number of keys, read
// in place from [keys, heads * headDim] matrices of float32 or bfloat16 and computed in float32.
// A step's time goes to reading the keys and values, so they are read once, row by row: the
// keys are split into one block per thread, each block keeps its softmax unnormalised against
// its own largest score, and the blocks' sums and outputs are merged after.
// Not thread-safe: scratch space is kept between calls.
class FewQueryAttention {
public:
    FewQueryAttention(std::int64_t heads, std::int64_t headDim);

    // out = softmax(q k^T / sqrt(headDim)) v per head, query i seeing keys [0, limits[i]);
    // a query that sees none gets zeros. q and out: [queries, heads * headDim].
    void forward(const MatrixView& q, const MatrixView& k, const MatrixView& v, const MatrixView& out,
                 const std::vector<std::int64_t>& limits);

private:
    std::int64_t heads_;
    std::int64_t headDim_;
    std::vector<float> queries_;  // q in float32, scaled by 1 / sqrt(headDim)
    std::vector<float> scores_;   // per block: [heads, keys of the block]
    std::vector<float> partials_; // per block and query: heads' largest scores, sums, outputs
};
