/*
 * Checks the attention kernel against a direct double-precision softmax attention. The cases run
 * queries past one block, leave keys beyond the valid count, and use a causal offset that shifts
 * which keys each query may see. Each case runs twice on the same inputs: once in float32, and
 * once in bfloat16 after converting q, k and v, then reading the output back to float32. The
 * bfloat16 run is held to a much looser bound.
 */
#include "inference/common/Attention.h"
#include "inference/common/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

// Seeded, so every run and every case draws the same values for a given seed.
std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& value : values)
        value = normal(generator);
    return values;
}

// softmax(q k^T / sqrt(headDim)) v per head in double precision, query i seeing keys
// [0, min(valid, offset + i + 1)) when causal and [0, valid) otherwise.
std::vector<float> directAttention(const std::vector<float>& q, const std::vector<float>& k,
                                   const std::vector<float>& v, std::int64_t heads,
                                   std::int64_t headDim, std::int64_t valid, bool causal,
                                   std::int64_t offset)
{
    const std::int64_t width = heads * headDim;
    const std::int64_t queries = std::int64_t(q.size()) / width;
    std::vector<float> out(q.size());
    for (std::int64_t h = 0; h < heads; ++h)
        for (std::int64_t i = 0; i < queries; ++i) {
            // Example for the case {150, 160, 155, causal, offset 5}: query 0 sees keys 0 to 5
            // (limit 6), query 149 sees min(155, 155) = 155 keys, and keys 155 to 159 are never
            // read.
            const std::int64_t limit = causal ? std::min(valid, offset + i + 1) : valid;
            std::vector<double> weights(static_cast<std::size_t>(limit));
            // Subtracting the largest score before exp keeps exp from overflowing; the common
            // factor cancels when dividing by total.
            double largest = -1e30, total = 0.0;
            for (std::int64_t j = 0; j < limit; ++j) {
                double dot = 0.0;
                for (std::int64_t d = 0; d < headDim; ++d)
                    dot += double(q[i * width + h * headDim + d]) * k[j * width + h * headDim + d];
                // With headDim 16 the scores are scaled by 1/4.
                weights[j] = dot / std::sqrt(double(headDim));
                largest = std::max(largest, weights[j]);
            }
            for (auto& w : weights)
                total += (w = std::exp(w - largest));
            for (std::int64_t d = 0; d < headDim; ++d) {
                double sum = 0.0;
                for (std::int64_t j = 0; j < limit; ++j)
                    sum += weights[j] / total * v[j * width + h * headDim + d];
                out[i * width + h * headDim + d] = float(sum);
            }
        }
    return out;
}

// Reads b at every index of a, so b must be at least as long as a.
float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

} // namespace

// Long inputs go through in blocks of query rows with a shorter last block; every block must
// see the keys of its own absolute query positions, in both compute types.
TEST(AttentionTest, longInputsMatchDirectComputationAcrossBlocks)
{
    // Width 48 is the row length of q, k, v and out: the three heads sit side by side in each row,
    // 16 values apiece.
    const std::int64_t heads = 3, headDim = 16, width = heads * headDim;
    struct Case {
        std::int64_t queries, keys, valid;
        bool causal;
        std::int64_t offset;
    };
    const Case cases[] = {
        {150, 150, 150, true, 0},   // self-attention over a whole sequence
        {150, 160, 155, true, 5},   // continuing after earlier keys, ignored tail
        {150, 90, 90, false, 0},    // more queries than keys
        {64, 70, 70, true, 2},      // exactly one block
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.queries << " queries, " << c.keys << " keys, causal "
                                        << c.causal);
        // Distinct seeds for q, k and v keep the three matrices unrelated, while each case reuses
        // the same draws.
        const auto q = randomValues(std::size_t(c.queries * width), 31);
        auto k = randomValues(std::size_t(c.keys * width), 32);
        auto v = randomValues(std::size_t(c.keys * width), 33);
        const auto expected = directAttention(q, k, v, heads, headDim, c.valid, c.causal, c.offset);
        const Attention::Mask mask{c.valid, c.causal, c.offset};

        Attention exact(heads, headDim, DataType::float32);
        std::vector<float> out(q.size());
        // q was declared const; the cast lets it be passed the same way as k and v.
        exact.forward(MatrixView::of(const_cast<float*>(q.data()), c.queries, width),
                      MatrixView::of(k.data(), c.keys, width), MatrixView::of(v.data(), c.keys, width),
                      MatrixView::of(out.data(), c.queries, width), mask);
        EXPECT_LT(maxDifference(out, expected), 1e-5f);

        // bfloat16 values are held as 16-bit patterns; outb has the same length as q because each
        // query yields one row of width values.
        std::vector<std::uint16_t> qb(q.size()), kb(k.size()), vb(v.size()), outb(q.size());
        HalfFloat::toBFloat16(q.data(), qb.data(), q.size());
        HalfFloat::toBFloat16(k.data(), kb.data(), k.size());
        HalfFloat::toBFloat16(v.data(), vb.data(), v.size());
        Attention half(heads, headDim, DataType::bfloat16);
        half.forward(MatrixView::of(qb.data(), c.queries, width), MatrixView::of(kb.data(), c.keys, width),
                     MatrixView::of(vb.data(), c.keys, width),
                     MatrixView::of(outb.data(), c.queries, width), mask);
        std::vector<float> outHalf(q.size());
        HalfFloat::toFloat32(outb.data(), true, outHalf.data(), outb.size());
        // bfloat16 keeps about eight significant bits, so rounding of inputs and output allows an
        // error far above the float32 bound.
        EXPECT_LT(maxDifference(outHalf, expected), 0.05f);
    }
}
