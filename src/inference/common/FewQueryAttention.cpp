/*
 * Computes attention for a few queries by splitting each query's visible keys into consecutive
 * blocks, each block writing, for every query and head, its largest score, its sum of exponentials
 * and its weighted value sum into its own slot of partials_. forward() widens and scales the
 * queries once, runs the blocks through Parallel::forRange, then merges the blocks per query and
 * head by rescaling each to the overall largest score and dividing by the merged sum. The dot
 * product and scaled add come in baseline, AVX2 and AVX-512 forms, picked once per process from
 * CpuClass.
 */
#include "inference/common/FewQueryAttention.h"

#include "inference/common/CpuClass.h"
#include "inference/common/FastExp.h" // immintrin.h, as GCC 12 takes it
#include "inference/common/HalfFloat.h"
#include "inference/common/Parallel.h"
#include "inference/common/Softmax.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace {

// Below this many keys per thread, waking the second thread costs more than it saves.
constexpr std::int64_t keysPerBlock = 256;

// Everything a block needs, shared by all blocks; each block writes only its own stretch of scores
// and of partials, so blocks can run at once without touching each other's data.
struct Job {
    std::int64_t heads, headDim, queries, blocks;
    const float* query; // [queries, heads * headDim], scaled
    const void* keys;
    std::int64_t keyStride;
    const void* values;
    std::int64_t valueStride;
    // limits[i] is how many keys query i sees; block b of B covers keys [limits[i] * b / B,
    // limits[i] * (b + 1) / B).
    const std::int64_t* limits;
    float* scores;
    // Room for heads times the longest block of the query with the most keys.
    std::int64_t scoresPerBlock;
    float* partials;
    std::int64_t partialSize; // per block and query: 2 * heads + heads * headDim
};

// The two inner operations, a head's dot product and adding a head's scaled values, in the
// vectors of each instruction set; a kernel inlines them all (flatten), as the target requires.
struct Baseline {
    // bfloat16 arrives as its raw 16-bit pattern in a std::uint16_t.
    template <typename Element>
    static float widen(Element value)
    {
        if constexpr (std::is_same_v<Element, float>)
            return value;
        else
            return HalfFloat::fromBFloat16(value);
    }
    // Also finishes the vector forms' tails of fewer than 8 or 16 elements.
    template <typename Element>
    static float dot(const float* q, const Element* k, std::int64_t count)
    {
        float sum = 0.0f;
        for (std::int64_t c = 0; c < count; ++c)
            sum += q[c] * widen(k[c]);
        return sum;
    }
    template <typename Element>
    static void addScaled(float* out, float weight, const Element* v, std::int64_t count)
    {
        for (std::int64_t c = 0; c < count; ++c)
            out[c] += weight * widen(v[c]);
    }
};

#define ORVANE_AVX2 __attribute__((target("avx2,fma")))
struct Avx2 {
    ORVANE_AVX2 static __m256 load(const float* p) { return _mm256_loadu_ps(p); }
    // Widening bfloat16 is exact: its 16 bits are the high half of the float32, so 8 of them are
    // zero-extended to 32 bits and shifted left by 16.
    ORVANE_AVX2 static __m256 load(const std::uint16_t* p)
    {
        const __m256i wide = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        return _mm256_castsi256_ps(_mm256_slli_epi32(wide, 16));
    }
    template <typename Element>
    ORVANE_AVX2 static float dot(const float* q, const Element* k, std::int64_t count)
    {
        __m256 sum = _mm256_setzero_ps();
        std::int64_t c = 0;
        for (; c + 8 <= count; c += 8)
            sum = _mm256_fmadd_ps(_mm256_loadu_ps(q + c), load(k + c), sum);
        // Horizontal sum of the 8 lanes: the high 128 bits are folded onto the low, then the upper
        // pair onto the lower, then the last two.
        __m128 half = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
        half = _mm_add_ps(half, _mm_movehl_ps(half, half));
        half = _mm_add_ss(half, _mm_movehdup_ps(half));
        return _mm_cvtss_f32(half) + Baseline::dot(q + c, k + c, count - c);
    }
    template <typename Element>
    ORVANE_AVX2 static void addScaled(float* out, float weight, const Element* v, std::int64_t count)
    {
        const __m256 w = _mm256_set1_ps(weight);
        std::int64_t c = 0;
        for (; c + 8 <= count; c += 8)
            _mm256_storeu_ps(out + c, _mm256_fmadd_ps(w, load(v + c), _mm256_loadu_ps(out + c)));
        Baseline::addScaled(out + c, weight, v + c, count - c);
    }
};
#undef ORVANE_AVX2

#define ORVANE_AVX512 __attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,fma")))
struct Avx512 {
    ORVANE_AVX512 static __m512 load(const float* p) { return _mm512_loadu_ps(p); }
    ORVANE_AVX512 static __m512 load(const std::uint16_t* p)
    {
        // Same widening as the AVX2 form, 16 elements at a time.
        const __m512i wide = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
        return _mm512_castsi512_ps(_mm512_slli_epi32(wide, 16));
    }
    template <typename Element>
    ORVANE_AVX512 static float dot(const float* q, const Element* k, std::int64_t count)
    {
        __m512 sum = _mm512_setzero_ps();
        std::int64_t c = 0;
        for (; c + 16 <= count; c += 16)
            sum = _mm512_fmadd_ps(_mm512_loadu_ps(q + c), load(k + c), sum);
        return _mm512_reduce_add_ps(sum) + Baseline::dot(q + c, k + c, count - c);
    }
    template <typename Element>
    ORVANE_AVX512 static void addScaled(float* out, float weight, const Element* v, std::int64_t count)
    {
        const __m512 w = _mm512_set1_ps(weight);
        std::int64_t c = 0;
        for (; c + 16 <= count; c += 16)
            _mm512_storeu_ps(out + c, _mm512_fmadd_ps(w, load(v + c), _mm512_loadu_ps(out + c)));
        Baseline::addScaled(out + c, weight, v + c, count - c);
    }
};
#undef ORVANE_AVX512

// One block of keys for every query: scores, unnormalised softmax, and the value sums.
template <typename Vectors, typename Element>
void attendBlock(const Job& job, std::int64_t block)
{
    const std::int64_t heads = job.heads, headDim = job.headDim, width = heads * headDim;
    float* scores = job.scores + block * job.scoresPerBlock;
    for (std::int64_t i = 0; i < job.queries; ++i) {
        // Integer division splits limits[i] keys into near-equal consecutive parts that cover them
        // exactly: 10 keys over 3 blocks give [0, 3), [3, 6) and [6, 10).
        const std::int64_t begin = job.limits[i] * block / job.blocks;
        const std::int64_t count = job.limits[i] * (block + 1) / job.blocks - begin;
        // This block's partial for query i: heads largest scores, then heads sums, then width
        // outputs, as partialSize reserves.
        float* largest = job.partials + (block * job.queries + i) * job.partialSize;
        float* sums = largest + heads;
        float* output = sums + heads;
        std::fill(output, output + width, 0.0f);
        // An empty block gets largest -inf and sum 0, which the merge turns into weight 0.
        if (count == 0) {
            std::fill(largest, largest + heads, -std::numeric_limits<float>::infinity());
            std::fill(sums, sums + heads, 0.0f);
            continue;
        }
        const float* query = job.query + i * width;
        // Scores are stored [heads, count] so each head's row is contiguous for the softmax, while
        // each key row is read once for all heads.
        for (std::int64_t j = 0; j < count; ++j) {
            const Element* key = static_cast<const Element*>(job.keys) + (begin + j) * job.keyStride;
            for (std::int64_t h = 0; h < heads; ++h)
                scores[h * count + j] = Vectors::dot(query + h * headDim, key + h * headDim, headDim);
        }
        for (std::int64_t h = 0; h < heads; ++h) {
            float* row = scores + h * count;
            // The largest score is kept for the merge, which rescales this block's sum and output
            // by exp(largest - the largest of all blocks).
            largest[h] = *std::max_element(row, row + count);
            sums[h] = Softmax::exponentialRow(row, count, count, DataType::float32, row);
        }
        // A second pass reads each value row once and adds every head's weighted values into that
        // head's output.
        for (std::int64_t j = 0; j < count; ++j) {
            const Element* value = static_cast<const Element*>(job.values) + (begin + j) * job.valueStride;
            for (std::int64_t h = 0; h < heads; ++h)
                Vectors::addScaled(output + h * headDim, scores[h * count + j], value + h * headDim, headDim);
        }
    }
}

// flatten inlines the Avx2 helpers into this function built for AVX2 with FMA, so their intrinsics
// compile for that same target.
template <typename Element>
__attribute__((target("avx2,fma"), flatten)) void attendAvx2(const Job& job, std::int64_t block)
{
    attendBlock<Avx2, Element>(job, block);
}

template <typename Element>
__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl,fma"), flatten)) void attendAvx512(const Job& job,
                                                                                            std::int64_t block)
{
    attendBlock<Avx512, Element>(job, block);
}

template <typename Element>
void attend(const Job& job, std::int64_t block)
{
    // Chosen once per process; CpuClass::current() is fixed, so every call takes the same branch.
    static const CpuClass::Vectors vectors = CpuClass::current().vectors();
    switch (vectors) {
    case CpuClass::Vectors::avx512: return attendAvx512<Element>(job, block);
    case CpuClass::Vectors::avx2: return attendAvx2<Element>(job, block);
    case CpuClass::Vectors::baseline: return attendBlock<Baseline, Element>(job, block);
    }
}

} // namespace

FewQueryAttention::FewQueryAttention(std::int64_t heads, std::int64_t headDim)
    : heads_(heads), headDim_(headDim)
{
}

void FewQueryAttention::forward(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                                const MatrixView& out, const std::vector<std::int64_t>& limits)
{
    const std::int64_t width = heads_ * headDim_;
    const std::int64_t queries = q.rows;
    // Each query needs one limit and one output row, and keys and values must pair row by row.
    if (std::int64_t(limits.size()) != queries || out.rows != queries || k.rows != v.rows)
        throw std::invalid_argument("FewQueryAttention: sizes do not match");
    std::int64_t most = 0;
    for (std::int64_t limit : limits) {
        if (limit < 0 || limit > k.rows)
            throw std::invalid_argument("FewQueryAttention: a query sees keys that are not there");
        most = std::max(most, limit);
    }

    // Scaling the queries once by 1 / sqrt(headDim) scales every score: headDim 64 gives 0.125.
    const float scale = 1.0f / std::sqrt(float(headDim_));
    queries_.resize(std::size_t(queries * width));
    for (std::int64_t i = 0; i < queries; ++i)
        for (std::int64_t c = 0; c < width; ++c) {
            const std::int64_t at = i * q.stride + c;
            // Any q type other than float32 is read as bfloat16.
            const float value = q.type == DataType::float32 ? q.floats()[at] : HalfFloat::fromBFloat16(q.halves()[at]);
            queries_[std::size_t(i * width + c)] = value * scale;
        }

    // One block per 256 keys of the longest query, at least 1 and at most the thread count: 1000
    // keys on 8 threads give 3 blocks, 100 keys give 1.
    const std::int64_t blocks = std::clamp<std::int64_t>(most / keysPerBlock, 1, Parallel::threadCount());
    // The ceiling of most / blocks keys per head: 1000 keys in 3 blocks need 334 scores per head.
    const std::int64_t scoresPerBlock = heads_ * ((most + blocks - 1) / blocks);
    const std::int64_t partialSize = 2 * heads_ + width;
    scores_.resize(std::size_t(blocks * scoresPerBlock));
    partials_.resize(std::size_t(blocks * queries * partialSize));
    const Job job{heads_, headDim_, queries, blocks, queries_.data(), k.data, k.stride, v.data, v.stride,
                  limits.data(), scores_.data(), scoresPerBlock, partials_.data(), partialSize};
    // k's type decides how both keys and values are read; anything but bfloat16 is read as
    // float32.
    const bool half = k.type == DataType::bfloat16;
    // A grain of 1 lets every block be handed out on its own.
    Parallel::forRange(blocks, 1, [&](std::int64_t first, std::int64_t end) {
        for (std::int64_t block = first; block < end; ++block)
            half ? attend<std::uint16_t>(job, block) : attend<float>(job, block);
    });

    // Each block's sums and outputs count at exp(its largest - the largest of all).
    std::vector<float> weights(static_cast<std::size_t>(blocks));
    for (std::int64_t i = 0; i < queries; ++i)
        for (std::int64_t h = 0; h < heads_; ++h) {
            const auto partial = [&](std::int64_t block) {
                return partials_.data() + (block * queries + i) * partialSize;
            };
            // The largest score of this head over all blocks; it stays -inf only when every block
            // was empty.
            float top = -std::numeric_limits<float>::infinity();
            for (std::int64_t b = 0; b < blocks; ++b)
                top = std::max(top, partial(b)[h]);
            double total = 0.0;
            for (std::int64_t b = 0; b < blocks; ++b) {
                // A block with sum 0 gets weight 0 instead of exp(-inf - top), which would be NaN
                // when top is -inf as well.
                weights[b] = partial(b)[heads_ + h] > 0.0f ? std::exp(partial(b)[h] - top) : 0.0f;
                // The merged sum of exponentials is accumulated in double.
                total += double(weights[b]) * partial(b)[heads_ + h];
            }
            // A query that sees no keys has total 0 and gets zero outputs.
            const float inverse = total > 0.0 ? float(1.0 / total) : 0.0f;
            for (std::int64_t c = 0; c < headDim_; ++c) {
                float sum = 0.0f;
                for (std::int64_t b = 0; b < blocks; ++b)
                    sum += weights[b] * partial(b)[2 * heads_ + h * headDim_ + c];
                const std::int64_t at = i * out.stride + h * headDim_ + c;
                // out may be float32 or bfloat16, which is rounded from the float32 result by
                // toBFloat16.
                if (out.type == DataType::float32)
                    out.floats()[at] = sum * inverse;
                else
                    out.halves()[at] = HalfFloat::toBFloat16(sum * inverse);
            }
        }
}
