#include "inference/common/Attention.h"

#include "inference/common/Dnnl.h"
#include "inference/common/Parallel.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>

using dnnl::memory;

namespace {

// Upper bound for one group's float32 score matrix.
constexpr std::int64_t scoreBudgetBytes = 100ll << 20;

// From this many queries on, heads are copied into contiguous blocks first: the products
// then run on oneDNN's fastest kernels, which outweighs the copies. Single-token decoding
// reads the projections in place.
constexpr std::int64_t headMajorQueries = 16;

using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::int64_t, std::int64_t,
                       std::int64_t, std::int64_t, bool>;

// Copies heads [first, first + count) of a [rows, heads * headDim] matrix into contiguous
// [count, rows, headDim] blocks, or [count, headDim, rows] when transposed. Single-threaded on
// purpose: the copies are short and memory-bound, and waking the thread team costs more.
template <typename Element>
void gatherHeads(const MatrixView& source, std::int64_t first, std::int64_t count,
                 std::int64_t headDim, bool transposed, Element* target)
{
    const std::int64_t rows = source.rows;
    for (std::int64_t head = 0; head < count; ++head) {
        Element* block = target + head * rows * headDim;
        for (std::int64_t row = 0; row < rows; ++row) {
            const Element* from = static_cast<const Element*>(source.data) + row * source.stride +
                                  (first + head) * headDim;
            if (transposed)
                for (std::int64_t c = 0; c < headDim; ++c)
                    block[c * rows + row] = from[c];
            else
                std::copy(from, from + headDim, block + row * headDim);
        }
    }
}

template <typename Element>
void scatterHeads(const Element* source, std::int64_t first, std::int64_t count,
                  std::int64_t headDim, const MatrixView& target)
{
    const std::int64_t rows = target.rows;
    for (std::int64_t head = 0; head < count; ++head)
        for (std::int64_t row = 0; row < rows; ++row) {
            const Element* block = source + (head * rows + row) * headDim;
            std::copy(block, block + headDim,
                      static_cast<Element*>(target.data) + row * target.stride + (first + head) * headDim);
        }
}

} // namespace

struct Attention::Primitives {
    memory::desc query, keysTransposed, scores, probabilities, values, output;
    dnnl::matmul scoreProduct;
    dnnl::softmax_v2_forward softmax;
    dnnl::matmul valueProduct;
};

struct Attention::State {
    std::map<Key, Primitives> cache;
    std::vector<float> queries, keys, values, output; // head-major copies
    std::vector<float> scores;
    std::vector<float> probabilities; // float32 or bfloat16 values
};

Attention::Attention(std::int64_t heads, std::int64_t headDim, DataType type)
    : heads_(heads), headDim_(headDim), type_(type), state_(std::make_unique<State>())
{
    if (type == DataType::float16)
        throw std::invalid_argument("Attention: float16 is not a compute type");
}

Attention::~Attention() = default;
Attention::Attention(Attention&&) noexcept = default;
Attention& Attention::operator=(Attention&&) noexcept = default;

const Attention::Primitives& Attention::primitives(std::int64_t group, const MatrixView& q,
                                                   const MatrixView& k, const MatrixView& v,
                                                   const MatrixView& out, bool headMajor) const
{
    const std::int64_t tq = q.rows;
    const std::int64_t tk = k.rows;
    const Key key{group, tq, tk, q.stride, k.stride, v.stride, out.stride, headMajor};
    auto found = state_->cache.find(key);
    if (found != state_->cache.end())
        return found->second;

    const auto type = Dnnl::type(type_);
    const auto f32 = memory::data_type::f32;
    const std::int64_t d = headDim_;
    Primitives made;
    if (headMajor) {
        made.query = memory::desc({group, tq, d}, type, memory::dims{tq * d, d, 1});
        made.keysTransposed = memory::desc({group, d, tk}, type, memory::dims{d * tk, tk, 1});
        made.values = memory::desc({group, tk, d}, type, memory::dims{tk * d, d, 1});
        made.output = memory::desc({group, tq, d}, type, memory::dims{tq * d, d, 1});
    } else {
        made.query = memory::desc({group, tq, d}, type, memory::dims{d, q.stride, 1});
        made.keysTransposed = memory::desc({group, d, tk}, type, memory::dims{d, 1, k.stride});
        made.values = memory::desc({group, tk, d}, type, memory::dims{d, v.stride, 1});
        made.output = memory::desc({group, tq, d}, type, memory::dims{d, out.stride, 1});
    }
    made.scores = memory::desc({group, tq, tk}, f32, memory::dims{tq * tk, tk, 1});
    made.probabilities = memory::desc({group, tq, tk}, type, memory::dims{tq * tk, tk, 1});

    auto& engine = Dnnl::engine();
    dnnl::primitive_attr scaled;
    scaled.set_output_scales(0, {1.0f / std::sqrt(float(d))});
    made.scoreProduct = dnnl::matmul(dnnl::matmul::primitive_desc(
        dnnl::matmul::desc(made.query, made.keysTransposed, made.scores), scaled, engine));
    made.softmax = dnnl::softmax_v2_forward(dnnl::softmax_v2_forward::primitive_desc(
        dnnl::softmax_v2_forward::desc(dnnl::prop_kind::forward_inference,
                                       dnnl::algorithm::softmax_accurate, made.scores,
                                       made.probabilities, 2),
        engine));
    made.valueProduct = dnnl::matmul(dnnl::matmul::primitive_desc(
        dnnl::matmul::desc(made.probabilities, made.values, made.output), engine));
    return state_->cache.emplace(key, std::move(made)).first->second;
}

void Attention::forward(const MatrixView& q, const MatrixView& k, const MatrixView& v,
                        const MatrixView& out, const Mask& mask) const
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

    std::int64_t group = 1;
    for (std::int64_t g = heads_; g >= 1; --g)
        if (heads_ % g == 0 && g * tq * tk * 4 <= scoreBudgetBytes) {
            group = g;
            break;
        }
    const bool headMajor = tq >= headMajorQueries;
    const Primitives& made = primitives(group, q, k, v, out, headMajor);
    const std::size_t count = std::size_t(group * tq * tk);
    state_->scores.resize(count);
    state_->probabilities.resize(type_ == DataType::float32 ? count : (count + 1) / 2);

    const std::int64_t validKeys = mask.validKeys < 0 ? tk : std::min(mask.validKeys, tk);
    const bool masked = validKeys < tk || mask.causal;
    const auto bytes = std::int64_t(elementSize(type_));
    auto& engine = Dnnl::engine();
    auto& stream = Dnnl::stream();
    memory scores(made.scores, engine, state_->scores.data());
    memory probabilities(made.probabilities, engine, state_->probabilities.data());

    if (headMajor) {
        const auto floatsFor = [&](std::int64_t rows) {
            return std::size_t(group * rows * headDim_ * bytes + 3) / 4;
        };
        state_->queries.resize(floatsFor(tq));
        state_->keys.resize(floatsFor(tk));
        state_->values.resize(floatsFor(tk));
        state_->output.resize(floatsFor(tq));
    }
    for (std::int64_t first = 0; first < heads_; first += group) {
        void* queryData = static_cast<std::uint8_t*>(q.data) + first * headDim_ * bytes;
        void* keyData = static_cast<std::uint8_t*>(k.data) + first * headDim_ * bytes;
        void* valueData = static_cast<std::uint8_t*>(v.data) + first * headDim_ * bytes;
        void* outputData = static_cast<std::uint8_t*>(out.data) + first * headDim_ * bytes;
        if (headMajor) {
            queryData = state_->queries.data();
            keyData = state_->keys.data();
            valueData = state_->values.data();
            outputData = state_->output.data();
            if (type_ == DataType::bfloat16) {
                gatherHeads(q, first, group, headDim_, false, static_cast<std::uint16_t*>(queryData));
                gatherHeads(k, first, group, headDim_, true, static_cast<std::uint16_t*>(keyData));
                gatherHeads(v, first, group, headDim_, false, static_cast<std::uint16_t*>(valueData));
            } else {
                gatherHeads(q, first, group, headDim_, false, static_cast<float*>(queryData));
                gatherHeads(k, first, group, headDim_, true, static_cast<float*>(keyData));
                gatherHeads(v, first, group, headDim_, false, static_cast<float*>(valueData));
            }
        }
        memory query(made.query, engine, queryData);
        memory keys(made.keysTransposed, engine, keyData);
        memory values(made.values, engine, valueData);
        memory output(made.output, engine, outputData);

        made.scoreProduct.execute(stream, {{DNNL_ARG_SRC, query},
                                           {DNNL_ARG_WEIGHTS, keys},
                                           {DNNL_ARG_DST, scores}});
        stream.wait();
        if (masked) {
            const float excluded = -std::numeric_limits<float>::infinity();
            Parallel::forRange(group * tq, 64, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t row = begin; row < end; ++row) {
                    const std::int64_t i = row % tq;
                    std::int64_t limit = validKeys;
                    if (mask.causal)
                        limit = std::min(limit, mask.queryOffset + i + 1);
                    float* values = state_->scores.data() + row * tk;
                    for (std::int64_t j = std::max<std::int64_t>(limit, 0); j < tk; ++j)
                        values[j] = excluded;
                }
            });
        }
        made.softmax.execute(stream, {{DNNL_ARG_SRC, scores}, {DNNL_ARG_DST, probabilities}});
        made.valueProduct.execute(stream, {{DNNL_ARG_SRC, probabilities},
                                           {DNNL_ARG_WEIGHTS, values},
                                           {DNNL_ARG_DST, output}});
        stream.wait();
        if (headMajor) {
            if (type_ == DataType::bfloat16)
                scatterHeads(static_cast<const std::uint16_t*>(outputData), first, group, headDim_, out);
            else
                scatterHeads(static_cast<const float*>(outputData), first, group, headDim_, out);
        }
    }
}
