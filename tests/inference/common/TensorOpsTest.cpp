#include "inference/common/Activation.h"
#include "inference/common/Attention.h"
#include "inference/common/Dnnl.h"
#include "inference/common/HalfFloat.h"
#include "inference/common/LayerNorm.h"
#include "inference/common/Linear.h"
#include "inference/common/Softmax.h"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <random>

namespace {

std::vector<float> randomValues(std::size_t count, unsigned seed, float scale = 1.0f)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> values(count);
    for (auto& value : values)
        value = normal(generator);
    return values;
}

std::vector<std::uint16_t> toBFloat16(const std::vector<float>& values)
{
    std::vector<std::uint16_t> result(values.size());
    HalfFloat::toBFloat16(values.data(), result.data(), values.size());
    return result;
}

std::vector<float> fromBFloat16(const std::vector<std::uint16_t>& values)
{
    std::vector<float> result(values.size());
    HalfFloat::toFloat32(values.data(), true, result.data(), values.size());
    return result;
}

float maxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float largest = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// Runs the layer on rows of input in float32, or in bfloat16 in and out, over output's previous
// values (kept when accumulating), checks it against expected and gives what it wrote.
std::vector<float> forwardAndCompare(const Linear& layer, std::vector<float> input, std::vector<float> output,
                                     std::vector<float> expected, std::int64_t rows, Activation activation,
                                     bool accumulate, bool bfloat16)
{
    const std::int64_t inputs = layer.inputs(), outputs = layer.outputs();
    if (bfloat16) {
        auto in = toBFloat16(input);
        auto out = toBFloat16(output);
        layer.forward(MatrixView::of(in.data(), rows, inputs), MatrixView::of(out.data(), rows, outputs), activation,
                      accumulate);
        output = fromBFloat16(out);
        for (auto& value : expected) value = HalfFloat::fromBFloat16(HalfFloat::toBFloat16(value));
        EXPECT_LT(maxDifference(output, expected), 0.05f);
    } else {
        layer.forward(MatrixView::of(input.data(), rows, inputs), MatrixView::of(output.data(), rows, outputs),
                      activation, accumulate);
        EXPECT_LT(maxDifference(output, expected), 1e-4f);
    }
    return output;
}

// One run of an integer layer: a row count, an activation, accumulation, and float32 or
// bfloat16 in and out.
struct LayerCase {
    std::int64_t rows;
    Activation activation;
    bool accumulate;
    bool bfloat16;
};

// Every output of one input row before the activation, bias included, summed in double.
using RowProducts = std::function<void(const float* inputRow, double* sums)>;

struct LayerCaseResult {
    std::vector<float> output, expected;
};

// Runs the case against activation(rowProducts) [+ previous], with input and previous first
// rounded to what bfloat16 holds when the case runs in it.
LayerCaseResult checkLayerCase(const Linear& layer, const LayerCase& c, std::vector<float> input,
                               std::vector<float> previous, const RowProducts& rowProducts)
{
    const std::int64_t inputs = layer.inputs(), outputs = layer.outputs();
    if (c.bfloat16) {
        input = fromBFloat16(toBFloat16(input));
        previous = fromBFloat16(toBFloat16(previous));
    }
    LayerCaseResult result;
    result.expected.resize(std::size_t(c.rows * outputs));
    std::vector<double> sums(static_cast<std::size_t>(outputs));
    for (std::int64_t r = 0; r < c.rows; ++r) {
        rowProducts(input.data() + r * inputs, sums.data());
        for (std::int64_t o = 0; o < outputs; ++o) {
            float value = float(sums[std::size_t(o)]);
            applyActivation(c.activation, &value, 1);
            const std::size_t at = std::size_t(r * outputs + o);
            result.expected[at] = value + (c.accumulate ? previous[at] : 0.0f);
        }
    }
    result.output = forwardAndCompare(layer, input,
                                      c.accumulate ? previous : std::vector<float>(result.expected.size(), 7.0f),
                                      result.expected, c.rows, c.activation, c.accumulate, c.bfloat16);
    return result;
}

} // namespace

TEST(HalfFloatTest, convertsSpecialValuesAndRoundsToNearestEven)
{
    EXPECT_EQ(HalfFloat::fromFloat16(0x3c00), 1.0f);
    EXPECT_EQ(HalfFloat::fromFloat16(0xc000), -2.0f);
    EXPECT_EQ(HalfFloat::fromFloat16(0x7bff), 65504.0f);
    EXPECT_EQ(HalfFloat::fromFloat16(0x0001), std::ldexp(1.0f, -24)); // smallest subnormal
    EXPECT_EQ(HalfFloat::fromFloat16(0x03ff), std::ldexp(1023.0f, -24));
    EXPECT_TRUE(std::isinf(HalfFloat::fromFloat16(0xfc00)));
    EXPECT_TRUE(std::isnan(HalfFloat::fromFloat16(0x7e00)));
    EXPECT_EQ(HalfFloat::toBFloat16(1.0f), 0x3f80);
    EXPECT_EQ(HalfFloat::toBFloat16(1.0f + std::ldexp(1.0f, -8)), 0x3f80); // tie goes to even
    EXPECT_EQ(HalfFloat::toBFloat16(1.0f + 3 * std::ldexp(1.0f, -8)), 0x3f82);
    EXPECT_TRUE(std::isnan(HalfFloat::fromBFloat16(HalfFloat::toBFloat16(NAN))));
}

namespace {

// Each compute type is a case of its own, so that a processor without bfloat16 products shows
// the bfloat16 ones skipped.
class InEitherType : public testing::TestWithParam<DataType> {
protected:
    void SetUp() override
    {
        if (GetParam() == DataType::bfloat16 && !Dnnl::hasFastBFloat16())
            GTEST_SKIP() << "no bfloat16 products on this processor";
    }
};

std::string typeName(const testing::TestParamInfo<DataType>& info)
{
    return info.param == DataType::bfloat16 ? "bfloat16" : "float32";
}

using LinearInTypeTest = InEitherType;
using AttentionInTypeTest = InEitherType;

} // namespace

// y = act(x W^T + b) (+ y) against a direct loop, for both compute types and weight layouts,
// with float32 and bfloat16 inputs.
TEST_P(LinearInTypeTest, matchesDirectComputation)
{
    const std::int64_t rows = 7, inputs = 96, outputs = 40;
    const auto weight = randomValues(outputs * inputs, 1, 0.1f);
    const auto bias = randomValues(outputs, 2);
    const auto input = randomValues(rows * inputs, 3);
    const auto previous = randomValues(rows * outputs, 4);

    struct Case {
        DataType compute;
        Linear::Layout layout;
        Activation activation;
        bool accumulate;
        bool bfloat16Input;
        float tolerance;
    };
    const std::vector<Case> cases{
        {DataType::float32, Linear::Layout::packed, Activation::none, false, false, 1e-4f},
        {DataType::float32, Linear::Layout::rows, Activation::gelu, true, false, 1e-4f},
        {DataType::float32, Linear::Layout::packed, Activation::relu, false, true, 1e-4f},
        {DataType::bfloat16, Linear::Layout::packed, Activation::gelu, false, false, 0.06f},
        {DataType::bfloat16, Linear::Layout::rows, Activation::silu, true, true, 0.06f},
        {DataType::bfloat16, Linear::Layout::packed, Activation::none, true, false, 0.06f},
    };
    for (const auto& c : cases) {
        if (c.compute != GetParam()) continue;
        SCOPED_TRACE(int(&c - cases.data()));
        Linear layer(weight, bias, outputs, inputs, {c.compute, rows, c.layout});
        // With a bfloat16 input the reference sees the same rounded input.
        auto bfInput = toBFloat16(input);
        const auto referenceInput = c.bfloat16Input ? fromBFloat16(bfInput) : input;
        std::vector<float> expected(rows * outputs);
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t o = 0; o < outputs; ++o) {
                double sum = bias[o];
                for (std::int64_t i = 0; i < inputs; ++i)
                    sum += double(referenceInput[r * inputs + i]) * weight[o * inputs + i];
                float value = float(sum);
                applyActivation(c.activation, &value, 1);
                expected[r * outputs + o] = value + (c.accumulate ? previous[r * outputs + o] : 0.0f);
            }
        auto output = c.accumulate ? previous : std::vector<float>(rows * outputs, 7.0f);
        auto in = c.bfloat16Input ? MatrixView::of(bfInput.data(), rows, inputs)
                                  : MatrixView::of(const_cast<float*>(input.data()), rows, inputs);
        layer.forward(in, MatrixView::of(output.data(), rows, outputs), c.activation, c.accumulate);
        EXPECT_LT(maxDifference(output, expected), c.tolerance);
    }
}

TEST_P(LinearInTypeTest, gathersEmbeddingRowsFromEitherLayoutAndRejectsBadSizes)
{
    const std::int64_t rows = 100, size = 40; // not multiples of oneDNN's blocks
    const auto table = randomValues(rows * size, 9);
    const DataType type = GetParam();
    for (Linear::Layout layout : {Linear::Layout::rows, Linear::Layout::packed}) {
        SCOPED_TRACE(int(layout));
        Linear embedding(table, {}, rows, size, {type, 1, layout});
        const std::vector<int> ids{99, 1, 64, 0};
        std::vector<float> gathered(ids.size() * size);
        embedding.gatherRows(ids, MatrixView::of(gathered.data(), std::int64_t(ids.size()), size));
        for (std::size_t i = 0; i < ids.size(); ++i)
            for (std::int64_t c = 0; c < size; ++c) {
                float expected = table[std::size_t(ids[i] * size + c)];
                if (type == DataType::bfloat16)
                    expected = HalfFloat::fromBFloat16(HalfFloat::toBFloat16(expected));
                ASSERT_EQ(gathered[i * size + std::size_t(c)], expected) << ids[i] << " " << c;
            }
        EXPECT_THROW(embedding.gatherRows({100}, MatrixView::of(gathered.data(), 1, size)),
                     std::out_of_range);
        std::vector<float> wrong(3 * 7), out(3 * rows);
        EXPECT_THROW(embedding.forward(MatrixView::of(wrong.data(), 3, 7),
                                       MatrixView::of(out.data(), 3, rows)),
                     std::invalid_argument);
    }
}

INSTANTIATE_TEST_SUITE_P(ComputeTypes, LinearInTypeTest, testing::Values(DataType::float32, DataType::bfloat16),
                         typeName);

// int8 rows: the kernel computes exactly with the weights gathered back (within float
// rounding), and those are the originals to half a quantisation step. Odd sizes reach the
// kernel's remainders (outputs not in fours, inputs not in eights) and enough outputs to be
// shared between threads; one, two and three rows reach its row pairs and single rows.
TEST(LinearTest, int8RowsMultiplyAsTheirGatheredWeightsWhichAreTheOriginalsToHalfAStep)
{
    const std::int64_t outputs = 1031, inputs = 37;
    auto weight = randomValues(outputs * inputs, 11, 0.1f);
    std::fill_n(weight.begin() + 5 * inputs, inputs, 0.0f); // a row of zeros has no scale
    const auto bias = randomValues(outputs, 12);
    Linear layer(weight, bias, outputs, inputs, {DataType::float32, 1, Linear::Layout::int8});
    EXPECT_THAT(layer.implementation(1), testing::StartsWith("int8 rows"));

    std::vector<int> ids(outputs);
    for (int i = 0; i < outputs; ++i)
        ids[std::size_t(i)] = i;
    std::vector<float> gathered(weight.size());
    layer.gatherRows(ids, MatrixView::of(gathered.data(), outputs, inputs));
    for (std::int64_t o = 0; o < outputs; ++o) {
        float largest = 0.0f;
        for (std::int64_t i = 0; i < inputs; ++i)
            largest = std::max(largest, std::abs(weight[std::size_t(o * inputs + i)]));
        for (std::int64_t i = 0; i < inputs; ++i)
            ASSERT_LE(std::abs(gathered[std::size_t(o * inputs + i)] - weight[std::size_t(o * inputs + i)]),
                      largest / 254.0f * 1.0001f) << o << " " << i;
    }

    const RowProducts products = [&](const float* row, double* sums) {
        for (std::int64_t o = 0; o < outputs; ++o) {
            double sum = bias[std::size_t(o)];
            for (std::int64_t i = 0; i < inputs; ++i)
                sum += double(row[i]) * gathered[std::size_t(o * inputs + i)];
            sums[o] = sum;
        }
    };
    for (const LayerCase& c : {LayerCase{1, Activation::none, false, false}, LayerCase{2, Activation::gelu, true, false},
                               LayerCase{3, Activation::relu, false, true}, LayerCase{1, Activation::none, true, true}}) {
        SCOPED_TRACE(c.rows * 10 + int(c.bfloat16));
        const auto [output, expected] = checkLayerCase(layer, c, randomValues(std::size_t(c.rows * inputs), 13),
                                                       randomValues(std::size_t(c.rows * outputs), 14), products);
        if (!c.accumulate && c.activation == Activation::none) {
            EXPECT_EQ(output[5], c.bfloat16 ? expected[5] : bias[5]); // the zero row gives its bias
        }
    }
}

namespace {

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
            const std::int64_t limit = causal ? std::min(valid, offset + i + 1) : valid;
            std::vector<double> weights(static_cast<std::size_t>(limit));
            double largest = -1e30, total = 0.0;
            for (std::int64_t j = 0; j < limit; ++j) {
                double dot = 0.0;
                for (std::int64_t d = 0; d < headDim; ++d)
                    dot += double(q[i * width + h * headDim + d]) * k[j * width + h * headDim + d];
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

} // namespace

// Multi-head attention against a direct loop in each compute type. Few queries (the cached
// decoder: causal mask offset by earlier keys, zero-filled tail of ignored keys) are read in
// place; many go through in blocks of query rows with a shorter last block, and every block
// must see the keys of its own absolute query positions.
TEST_P(AttentionInTypeTest, matchesDirectComputationWithMasks)
{
    const std::int64_t heads = 3, headDim = 16, width = heads * headDim;
    struct Case {
        std::int64_t queries, keys, valid;
        bool causal;
        std::int64_t offset;
    };
    const Case cases[] = {
        {4, 11, 9, false, 5},     // decoding steps, read in place
        {4, 11, 9, true, 5},
        {3, 3000, 2990, true, 2980}, // long enough to be split between threads
        {2, 40, 0, false, 0},        // nothing to see: zeros
        {20, 11, 9, false, 5},    // copied head by head
        {20, 11, 9, true, 5},
        {150, 150, 150, true, 0}, // self-attention over a whole sequence
        {150, 160, 155, true, 5}, // continuing after earlier keys, ignored tail
        {150, 90, 90, false, 0},  // more queries than keys
        {256, 70, 70, true, 2},   // exactly one block
        // Two blocks of queries over keys too many for more than one head's scores at a time.
        {300, 3000, 2990, true, 2700},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.queries << " queries, " << c.keys << " keys, causal "
                                        << c.causal);
        const auto q = randomValues(std::size_t(c.queries * width), 11);
        auto k = randomValues(std::size_t(c.keys * width), 12);
        auto v = randomValues(std::size_t(c.keys * width), 13);
        std::fill(k.begin() + c.valid * width, k.end(), 0.0f);
        std::fill(v.begin() + c.valid * width, v.end(), 0.0f);
        const auto expected = directAttention(q, k, v, heads, headDim, c.valid, c.causal, c.offset);
        const Attention::Mask mask{c.valid, c.causal, c.offset};

        if (GetParam() == DataType::float32) {
            Attention exact(heads, headDim, DataType::float32);
            std::vector<float> out(q.size());
            exact.forward(MatrixView::of(const_cast<float*>(q.data()), c.queries, width),
                          MatrixView::of(k.data(), c.keys, width), MatrixView::of(v.data(), c.keys, width),
                          MatrixView::of(out.data(), c.queries, width), mask);
            EXPECT_LT(maxDifference(out, expected), 1e-5f);
            continue;
        }
        Attention half(heads, headDim, DataType::bfloat16);
        auto qb = toBFloat16(q), kb = toBFloat16(k), vb = toBFloat16(v);
        std::vector<std::uint16_t> outb(q.size());
        half.forward(MatrixView::of(qb.data(), c.queries, width), MatrixView::of(kb.data(), c.keys, width),
                     MatrixView::of(vb.data(), c.keys, width),
                     MatrixView::of(outb.data(), c.queries, width), mask);
        EXPECT_LT(maxDifference(fromBFloat16(outb), expected), 0.05f);
    }
}

INSTANTIATE_TEST_SUITE_P(ComputeTypes, AttentionInTypeTest,
                         testing::Values(DataType::float32, DataType::bfloat16), typeName);

TEST(LayerNormTest, normalisesRowsIntoEitherType)
{
    const std::int64_t rows = 3, size = 37; // two vectors and a tail
    const auto input = randomValues(rows * size, 21, 3.0f);
    const auto scale = randomValues(size, 22);
    const auto shift = randomValues(size, 23);
    LayerNorm norm(scale, shift, 1e-5f);
    std::vector<float> expected(rows * size);
    for (std::int64_t r = 0; r < rows; ++r) {
        double mean = 0.0, variance = 0.0;
        for (std::int64_t i = 0; i < size; ++i)
            mean += input[r * size + i] / double(size);
        for (std::int64_t i = 0; i < size; ++i)
            variance += std::pow(input[r * size + i] - mean, 2) / double(size);
        for (std::int64_t i = 0; i < size; ++i)
            expected[r * size + i] =
                float((input[r * size + i] - mean) / std::sqrt(variance + 1e-5) * scale[i] + shift[i]);
    }
    std::vector<float> out(rows * size);
    norm.forward(MatrixView::of(const_cast<float*>(input.data()), rows, size),
                 MatrixView::of(out.data(), rows, size));
    EXPECT_LT(maxDifference(out, expected), 1e-5f);
    std::vector<std::uint16_t> half(rows * size);
    norm.forward(MatrixView::of(const_cast<float*>(input.data()), rows, size),
                 MatrixView::of(half.data(), rows, size));
    EXPECT_LT(maxDifference(fromBFloat16(half), expected), 0.03f);
}

TEST(SoftmaxTest, staysFiniteForLargeLogits)
{
    std::vector<float> values{1000.0f, 999.0f, -1000.0f};
    auto logs = values;
    Softmax::rows(values.data(), 1, 3);
    Softmax::logRows(logs.data(), 1, 3);
    const double second = std::exp(-1.0) / (1.0 + std::exp(-1.0));
    EXPECT_NEAR(values[0], 1.0 - second, 1e-6);
    EXPECT_NEAR(values[1], second, 1e-6);
    EXPECT_EQ(values[2], 0.0f);
    EXPECT_NEAR(logs[0], std::log(1.0 - second), 1e-5);
    EXPECT_NEAR(logs[1], std::log(second), 1e-5);
}

// Attention divides by this sum, so its error scales every context row: over a Whisper
// encoder's 1500 keys it must stay at float32 rounding, as a float64 sum gives (a float
// accumulator is several times off).
TEST(SoftmaxTest, exponentialRowSumsAWideRowToFloatRounding)
{
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::vector<float> scores = randomValues(1500, seed, 0.5f);
        std::vector<float> exponentials(scores.size());
        const float sum = Softmax::exponentialRow(scores.data(), std::int64_t(scores.size()),
                                                  std::int64_t(scores.size()), DataType::float32,
                                                  exponentials.data());
        double exact = 0.0;
        for (float value : exponentials)
            exact += value;
        EXPECT_NEAR(sum / exact, 1.0, 1.5e-7) << "seed " << seed;
    }
}

// Integer products: each weight row and each input row quantised symmetrically (an input row's
// largest magnitude becomes 127, a weight row's the class's limit), multiplied exactly in
// integers and scaled back; the test quantises the same way and sums in double (under
// ONEDNN_MAX_CPU_ISA=AVX2 a full-range weight would overflow the pairs of byte products).
// Rows of zeros (weights or inputs) have no scale to take.
TEST(LinearTest, int8PackedMultipliesTheQuantisedRowsExactly)
{
    const std::int64_t outputs = 203, inputs = 70;
    auto weight = randomValues(outputs * inputs, 21, 0.1f);
    std::fill_n(weight.begin() + 7 * inputs, inputs, 0.0f);
    const auto bias = randomValues(outputs, 22);
    Linear layer(weight, bias, outputs, inputs, {DataType::float32, 64, Linear::Layout::int8Packed});
    const auto quantise = [](const float* row, std::int64_t count, std::vector<double>& target) {
        float largest = 0.0f;
        for (std::int64_t i = 0; i < count; ++i) largest = std::max(largest, std::abs(row[i]));
        const float inverse = largest > 0.0f ? 127.0f / largest : 0.0f;
        for (std::int64_t i = 0; i < count; ++i) target.push_back(double(largest / 127.0f) * std::nearbyint(row[i] * inverse));
    };
    std::vector<double> weights;
    for (std::int64_t o = 0; o < outputs; ++o) {
        // Weights divide by their scale rather than multiply by its inverse, and take the
        // class's limit.
        float largest = 0.0f;
        for (std::int64_t i = 0; i < inputs; ++i) largest = std::max(largest, std::abs(weight[std::size_t(o * inputs + i)]));
        const float scale = largest > 0.0f ? largest / float(Linear::int8PackedWeightLimit()) : 1.0f;
        for (std::int64_t i = 0; i < inputs; ++i)
            weights.push_back(double(scale) * std::nearbyint(weight[std::size_t(o * inputs + i)] / scale));
    }

    const RowProducts products = [&](const float* input, double* sums) {
        std::vector<double> row;
        quantise(input, inputs, row);
        for (std::int64_t o = 0; o < outputs; ++o) {
            double sum = 0.0;
            for (std::int64_t i = 0; i < inputs; ++i) sum += row[std::size_t(i)] * weights[std::size_t(o * inputs + i)];
            sums[o] = sum + bias[std::size_t(o)];
        }
    };
    for (const LayerCase& c : {LayerCase{1, Activation::none, false, false}, LayerCase{37, Activation::gelu, true, false},
                               LayerCase{300, Activation::none, false, false}, LayerCase{5, Activation::gelu, true, true}}) {
        SCOPED_TRACE(c.rows * 10 + int(c.bfloat16));
        auto input = randomValues(std::size_t(c.rows * inputs), 23);
        std::fill_n(input.begin(), inputs, 0.0f);
        const std::vector<float> output =
            checkLayerCase(layer, c, input, randomValues(std::size_t(c.rows * outputs), 24), products).output;
        // The zero input row gives the bias alone; the zero weight row its bias everywhere.
        if (!c.accumulate && c.activation == Activation::none) {
            EXPECT_FLOAT_EQ(output[0], bias[0]);
            EXPECT_FLOAT_EQ(output[std::size_t((c.rows - 1) * outputs + 7)], bias[7]);
        }
    }
}

// A row holding an infinity or a NaN has no scale to quantise by: its outputs are not numbers,
// as float products would be, and the rows around it are untouched.
TEST(LinearTest, int8PackedRowThatIsNotFiniteGivesNoNumbersAndSparesTheOthers)
{
    const std::int64_t outputs = 40, inputs = 75, rows = 4;
    const auto weight = randomValues(outputs * inputs, 31, 0.1f);
    const auto bias = randomValues(outputs, 32);
    Linear layer(weight, bias, outputs, inputs, {DataType::float32, rows, Linear::Layout::int8Packed});
    for (float bad : {INFINITY, NAN}) {
        auto input = randomValues(std::size_t(rows * inputs), 33);
        std::vector<float> clean(std::size_t(rows * outputs)), damaged(clean.size());
        layer.forward({input.data(), DataType::float32, rows, inputs, inputs},
                      {clean.data(), DataType::float32, rows, outputs, outputs});
        input[std::size_t(2 * inputs + 70)] = bad;
        layer.forward({input.data(), DataType::float32, rows, inputs, inputs},
                      {damaged.data(), DataType::float32, rows, outputs, outputs});
        for (std::int64_t r = 0; r < rows; ++r)
            for (std::int64_t o = 0; o < outputs; ++o) {
                const std::size_t i = std::size_t(r * outputs + o);
                if (r == 2)
                    EXPECT_TRUE(std::isnan(damaged[i])) << o;
                else
                    EXPECT_EQ(damaged[i], clean[i]) << r << " " << o;
            }
    }
}
