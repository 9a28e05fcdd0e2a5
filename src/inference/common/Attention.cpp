#include "inference/common/Attention.h"

#include "inference/common/CpuClass.h"
#include "inference/common/Dnnl.h"
#include "inference/common/FewQueryAttention.h"
#include "inference/common/HalfFloat.h"
#include "inference/common/Parallel.h"
#include "inference/common/Softmax.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

using dnnl::memory;

namespace {

// Many queries are processed in blocks of this many rows and in groups of heads whose float32
// scores fit in blockScoreBytes, so that a block's scores and probabilities stay in cache between
// the score product, the softmax and the value product. Measured at the large encoder's shape
// (20 heads, 1500 keys, 2 threads): 256 rows in groups of 5 heads take 0.93 s for 32 layers,
// 128 rows of all heads at once 1.04 s, groups of 4 over 128 rows 1.01 s, 64 rows 1.17 s.
constexpr std::int64_t blockRows = 256;
constexpr std::int64_t blockScoreBytes = 8ll << 20;

// From this many queries on, heads are copied into contiguous blocks first: the products
// then run on oneDNN's fastest kernels, which outweighs the copies. Fewer queries (decoding
// steps) read the keys and values in place, in FewQueryAttention.
constexpr std::int64_t headMajorQueries = 16;

using AttentionKey = std::tuple<std::int64_t, std::int64_t, std::int64_t>;

// Copies the heads of a [rows, heads * headDim] matrix into contiguous [heads, rows, headDim]
// blocks. Single-threaded on purpose: the copies are short and memory-bound, and waking the
// thread team costs more.
template <typename Element>
void gatherHeads(const MatrixView& source, std::int64_t headDim, Element* target)
{
    const std::int64_t rows = source.rows;
    for (std::int64_t head = 0; head < source.cols / headDim; ++head) {
        Element* block = target + head * rows * headDim;
        for (std::int64_t row = 0; row < rows; ++row) {
            const Element* from =
                static_cast<const Element*>(source.data) + row * source.stride + head * headDim;
            std::copy(from, from + headDim, block + row * headDim);
        }
    }
}

// Copies float32 [heads, rows, headDim] blocks back into a [rows, heads * headDim] matrix of
// the target's type, dividing each row by its softmax sum. Vectorised per row where the CPU
// allows; single-threaded like the gathering.
template <typename Element>
__attribute__((always_inline)) inline void
scatterNormalisedInto(const float* source, const float* sums, std::int64_t headDim,
                      const MatrixView& target)
{
    const std::int64_t rows = target.rows;
    for (std::int64_t head = 0; head < target.cols / headDim; ++head)
        for (std::int64_t row = 0; row < rows; ++row) {
            const float sum = sums[head * rows + row];
            const float inverse = sum > 0.0f ? 1.0f / sum : 0.0f;
            const float* block = source + (head * rows + row) * headDim;
            Element* to = static_cast<Element*>(target.data) + row * target.stride + head * headDim;
#pragma omp simd
            for (std::int64_t c = 0; c < headDim; ++c) {
                if constexpr (std::is_same_v<Element, float>)
                    to[c] = block[c] * inverse;
                else
                    to[c] = HalfFloat::toBFloat16(block[c] * inverse);
            }
        }
}

__attribute__((always_inline)) inline void scatterNormalisedRows(const float* source, const float* sums,
                                                               std::int64_t headDim, const MatrixView& target)
{
    if (target.type == DataType::bfloat16)
        scatterNormalisedInto<std::uint16_t>(source, sums, headDim, target);
    else
        scatterNormalisedInto<float>(source, sums, headDim, target);
}

__attribute__((target("avx2,fma"))) void scatterNormalisedAvx2(const float* source, const float* sums,
                                                               std::int64_t headDim, const MatrixView& target)
{
    scatterNormalisedRows(source, sums, headDim, target);
}

__attribute__((target("avx512f,avx512bw,avx512dq,avx512vl"))) void
scatterNormalisedAvx512(const float* source, const float* sums, std::int64_t headDim, const MatrixView& target)
{
    scatterNormalisedRows(source, sums, headDim, target);
}

// Compiled once per vector width, chosen by the class as our other kernels are.
void scatterNormalised(const float* source, const float* sums, std::int64_t headDim, const MatrixView& target)
{
    static const CpuClass::Vectors vectors = CpuClass::current().vectors();
    switch (vectors) {
    case CpuClass::Vectors::avx512: return scatterNormalisedAvx512(source, sums, headDim, target);
    case CpuClass::Vectors::avx2: return scatterNormalisedAvx2(source, sums, headDim, target);
    case CpuClass::Vectors::baseline: return scatterNormalisedRows(source, sums, headDim, target);
    }
}

} // namespace

struct Attention::Primitives {
    memory::desc query, keysTransposed, scores, probabilities, values, output;
    dnnl::matmul scoreProduct;
    dnnl::matmul valueProduct;
};

struct Attention::State {
    explicit State(std::int64_t heads, std::int64_t headDim) : fewQueries(heads, headDim) {}
    FewQueryAttention fewQueries;
    std::map<AttentionKey, Primitives> cache;
    std::vector<float> queries, keys, values, output; // head-major copies
    std::vector<float> scores;
    std::vector<float> sums; // of each head-major row's exponentials
    std::vector<float> probabilities; // float32 or bfloat16 values
};

Attention::Attention(std::int64_t heads, std::int64_t headDim, DataType type)
    : heads_(heads), headDim_(headDim), type_(type), state_(std::make_unique<State>(heads, headDim))
{
    if (type == DataType::float16)
        throw std::invalid_argument("Attention: float16 is not a compute type");
}

Attention::~Attention() = default;
Attention::Attention(Attention&&) noexcept = default;
Attention& Attention::operator=(Attention&&) noexcept = default;

const Attention::Primitives& Attention::primitives(std::int64_t group, std::int64_t rows, std::int64_t tk) const
{
    const AttentionKey key{group, rows, tk};
    auto found = state_->cache.find(key);
    if (found != state_->cache.end())
        return found->second;

    const auto type = Dnnl::type(type_);
    const auto f32 = memory::data_type::f32;
    const std::int64_t d = headDim_;
    Primitives made;
    made.query = memory::desc({group, rows, d}, type, memory::dims{rows * d, d, 1});
    // Keys are copied like values; the product reads them transposed through the strides.
    made.keysTransposed = memory::desc({group, d, tk}, type, memory::dims{d * tk, 1, d});
    made.values = memory::desc({group, tk, d}, type, memory::dims{tk * d, d, 1});
    // float32, so that dividing by the softmax sums rounds only once.
    made.output = memory::desc({group, rows, d}, f32, memory::dims{rows * d, d, 1});
    made.scores = memory::desc({group, rows, tk}, f32, memory::dims{rows * tk, tk, 1});
    made.probabilities = memory::desc({group, rows, tk}, type, memory::dims{rows * tk, tk, 1});

    auto& engine = Dnnl::engine();
    dnnl::primitive_attr scaled;
    scaled.set_output_scales(0, {1.0f / std::sqrt(float(d))});
    made.scoreProduct = dnnl::matmul(dnnl::matmul::primitive_desc(
        dnnl::matmul::desc(made.query, made.keysTransposed, made.scores), scaled, engine));
    made.valueProduct = dnnl::matmul(dnnl::matmul::primitive_desc(
        dnnl::matmul::desc(made.probabilities, made.values, made.output), engine));
    return state_->cache.emplace(key, std::move(made)).first->second;
}

void Attention::attend(const Primitives& made, void* query, void* keys, void* values, void* output,
                       float* sums, std::int64_t firstRow, std::int64_t validKeys,
                       const Mask& mask, bool productsOnly) const
{
    const auto dims = made.scores.dims();
    const std::int64_t group = dims[0], rows = dims[1], tk = dims[2];
    auto& engine = Dnnl::engine();
    auto& stream = Dnnl::stream();
    memory queryMemory(made.query, engine, query);
    memory keyMemory(made.keysTransposed, engine, keys);
    memory valueMemory(made.values, engine, values);
    memory outputMemory(made.output, engine, output);
    memory scores(made.scores, engine, state_->scores.data());
    memory probabilities(made.probabilities, engine, state_->probabilities.data());

    made.scoreProduct.execute(stream, {{DNNL_ARG_SRC, queryMemory},
                                       {DNNL_ARG_WEIGHTS, keyMemory},
                                       {DNNL_ARG_DST, scores}});
    stream.wait();
    // Masked keys are left out of each row's softmax instead of being set to -inf.
    const std::int64_t outBytes = std::int64_t(elementSize(type_));
    Parallel::forRange(productsOnly ? 0 : group * rows, 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t row = begin; row < end; ++row) {
            const std::int64_t i = firstRow + row % rows; // query index in the whole input
            std::int64_t limit = validKeys;
            if (mask.causal)
                limit = std::min(limit, mask.queryOffset + i + 1);
            auto* out = reinterpret_cast<std::uint8_t*>(state_->probabilities.data()) + row * tk * outBytes;
            float* scores = state_->scores.data() + row * tk;
            sums[row] = Softmax::exponentialRow(scores, limit, tk, type_, out);
        }
    });
    made.valueProduct.execute(stream, {{DNNL_ARG_SRC, probabilities},
                                       {DNNL_ARG_WEIGHTS, valueMemory},
                                       {DNNL_ARG_DST, outputMemory}});
    stream.wait();
}

void Attention::forward(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                        const MatrixView& out, const Mask& mask) const
{
    run(q, k, v, out, mask, false);
}

void Attention::runProductsOnly(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                                const MatrixView& out) const
{
    run(q, k, v, out, Mask(), true);
}

void Attention::run(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                    const MatrixView& out, const Mask& mask, bool productsOnly) const
{
    const std::int64_t width = heads_ * headDim_;
    if (q.cols != width || k.cols != width || v.cols != width || out.cols != width ||
        k.rows != v.rows || q.rows != out.rows || q.type != type_ || k.type != type_ ||
        v.type != type_ || out.type != type_)
        throw std::invalid_argument("Attention: matrix sizes or types do not match");
    const std::int64_t tq = q.rows;
    const std::int64_t tk = k.rows;
    if (tq == 0)
        return;
    if (tk == 0)
        throw std::invalid_argument("Attention: no keys");
    const std::int64_t validKeys = mask.validKeys < 0 ? tk : std::min(mask.validKeys, tk);
    if (tq < headMajorQueries) {
        std::vector<std::int64_t> limits(static_cast<std::size_t>(tq));
        for (std::int64_t i = 0; i < tq; ++i)
            limits[std::size_t(i)] = mask.causal ? std::min(validKeys, mask.queryOffset + i + 1) : validKeys;
        state_->fewQueries.forward(q, k, v, out, limits);
        return;
    }

    // Many queries: keys and values are copied head-major once; queries go through in blocks
    // of rows, each block copied in, attended a group of heads at a time, and its output copied
    // back out and normalised: 64 divisions per row instead of one per key.
    const std::int64_t fullRows = std::min(tq, blockRows);
    // The most heads, a divisor of all, whose scores for a block fit in blockScoreBytes.
    std::int64_t group = heads_;
    while (group > 1 && (heads_ % group != 0 || group * fullRows * tk * 4 > blockScoreBytes))
        --group;
    const std::int64_t scores = group * fullRows * tk;
    state_->scores.resize(std::size_t(scores));
    state_->probabilities.resize(std::size_t(type_ == DataType::float32 ? scores : (scores + 1) / 2));
    const auto bytes = std::int64_t(elementSize(type_));
    const auto floatsFor = [&](std::int64_t rows) {
        return std::size_t(heads_ * rows * headDim_ * bytes + 3) / 4;
    };
    state_->queries.resize(floatsFor(fullRows));
    state_->keys.resize(floatsFor(tk));
    state_->values.resize(floatsFor(tk));
    state_->output.resize(std::size_t(heads_ * fullRows * headDim_));
    state_->sums.resize(std::size_t(heads_ * fullRows));
    const auto gather = [&](const MatrixView& source, std::vector<float>& target) {
        if (type_ == DataType::bfloat16)
            gatherHeads(source, headDim_, reinterpret_cast<std::uint16_t*>(target.data()));
        else
            gatherHeads(source, headDim_, target.data());
    };
    if (!productsOnly) {
        gather(k, state_->keys);
        gather(v, state_->values);
    }
    for (std::int64_t firstRow = 0; firstRow < tq; firstRow += fullRows) {
        const std::int64_t rows = std::min(fullRows, tq - firstRow);
        if (!productsOnly)
            gather(q.rowRange(firstRow, rows), state_->queries);
        const Primitives& made = primitives(group, rows, tk);
        for (std::int64_t head = 0; head < heads_; head += group) {
            const auto at = [&](std::vector<float>& blocks, std::int64_t count) {
                return reinterpret_cast<std::uint8_t*>(blocks.data()) + head * count * headDim_ * bytes;
            };
            attend(made, at(state_->queries, rows), at(state_->keys, tk), at(state_->values, tk),
                   state_->output.data() + head * rows * headDim_, state_->sums.data() + head * rows,
                   firstRow, validKeys, mask, productsOnly);
        }
        if (productsOnly)
            continue;
        const MatrixView target = out.rowRange(firstRow, rows);
        scatterNormalised(state_->output.data(), state_->sums.data(), headDim_, target);
    }
}
