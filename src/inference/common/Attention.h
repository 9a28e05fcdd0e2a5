#pragma once

#include "inference/common/DataType.h"
#include "inference/common/MatrixView.h"

#include <map>
#include <memory>
#include <tuple>
#include <vector>

// Scaled dot-product attention over all heads: out = softmax(q k^T / sqrt(headDim)) v, head h
// using columns [h * headDim, (h + 1) * headDim) of q, k, v and out, all of the given type
// (float32 or bfloat16). Many queries go through oneDNN's products in blocks of rows so the
// score matrices stay in cache, scores and softmax in float32; a few queries (decoding steps)
// go through FewQueryAttention, in float32 throughout.
// Not thread-safe: one model, one thread at a time.
class Attention {
public:
    struct Mask {
        // Keys at or after this index are ignored (-1: all keys count). Lets a caller keep a
        // zero-filled cache of fixed size and reuse the same shapes while it fills.
        std::int64_t validKeys = -1;
        // Query i sees only keys 0 .. queryOffset + i.
        bool causal = false;
        std::int64_t queryOffset = 0;
    };

    Attention(std::int64_t heads, std::int64_t headDim, DataType type);
    ~Attention();
    Attention(Attention&&) noexcept;
    Attention& operator=(Attention&&) noexcept;

    // q, out: [queries, heads * headDim]; k, v: [keys, heads * headDim]; all of type().
    void forward(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                 const MatrixView& out, const Mask& mask) const;
    void forward(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                 const MatrixView& out) const
    {
        forward(q, k, v, out, Mask());
    }

    // The score and value products of forward() on these shapes and nothing else: the yardstick
    // for the softmax's and the copies' share of the time. Leaves out undefined. A few queries
    // have no separate products: they run forward().
    void runProductsOnly(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                         const MatrixView& out) const;

    DataType type() const { return type_; }

private:
    struct Primitives;
    struct State;
    // Primitives for `group` heads, `rows` queries and `keys` keys in contiguous per-head copies.
    const Primitives& primitives(std::int64_t group, std::int64_t rows, std::int64_t keys) const;
    // Scores, mask, softmax and value product for one group of heads and block of queries, the
    // first of which is query firstRow of the whole input. The softmax is left unnormalised and
    // each row's sum stored in sums for the caller to divide by. productsOnly skips the softmax
    // (and run() the copies).
    void attend(const Primitives& made, void* query, void* keys, void* values, void* output,
                float* sums, std::int64_t firstRow, std::int64_t validKeys, const Mask& mask,
                bool productsOnly) const;
    void run(const MatrixView& q, const MatrixView& k, const MatrixView& v, const MatrixView& out,
             const Mask& mask, bool productsOnly) const;

    std::int64_t heads_;
    std::int64_t headDim_;
    DataType type_;
    std::unique_ptr<State> state_;
};
