#include "inference/common/FastExp.h"
#include "inference/common/HalfFloat.h"
#include "inference/common/Softmax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

__attribute__((target("avx512f"), noinline)) void fastExp(std::vector<float>& values)
{
    for (std::size_t i = 0; i < values.size(); i += 16)
        _mm512_storeu_ps(values.data() + i, FastExp::exp16(_mm512_loadu_ps(values.data() + i)));
}

// Distance in representable floats between two non-negative values (subnormals included).
std::int64_t ulps(float a, float b)
{
    std::int32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return std::abs(std::int64_t(x) - std::int64_t(y));
}

} // namespace

// The table holds the ends of the range (overflow, underflow, infinities) and the points where
// the range reduction switches; the sweep covers the whole finite range densely.
TEST(FastExpTest, staysWithinTwoUlpOfStdExp)
{
    if (!FastExp::available())
        GTEST_SKIP() << "no AVX-512 on this CPU";
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> inputs{-inf, -1e30f, -200.0f, -104.0f, -103.9f, -95.0f, -87.4f, -87.3f,
                              -50.0f, -1.0f, -0.34657359f, -0.34657358f, -1e-7f, -0.0f, 0.0f,
                              1e-7f, 0.34657359f, 0.5f, 1.0f, 10.0f, 88.0f, 88.72f, 88.73f,
                              89.0f, 100.0f, inf};
    std::mt19937 generator(7);
    std::uniform_real_distribution<float> anywhere(-104.0f, 88.7f);
    for (int i = 0; i < 100000; ++i)
        inputs.push_back(anywhere(generator));
    inputs.resize((inputs.size() + 15) / 16 * 16, 0.0f);

    auto results = inputs;
    fastExp(results);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const float exact = float(std::exp(double(inputs[i])));
        SCOPED_TRACE(testing::Message() << "exp(" << inputs[i] << ") = " << exact);
        if (std::isinf(exact))
            EXPECT_EQ(results[i], inf);
        else
            EXPECT_LE(ulps(results[i], exact), 2) << results[i];
    }
}

// Rows whose lengths end inside, on and after a vector, with some or none of the keys valid,
// written in both output types and left for the caller to divide by the returned sum; masked
// columns must be exactly 0.
TEST(SoftmaxTest, exponentialRowsMatchDirectSoftmax)
{
    for (std::int64_t cols : {1, 15, 16, 17, 1500})
        for (std::int64_t valid : {std::int64_t(0), std::int64_t(1), cols - 1, cols})
            for (DataType type : {DataType::float32, DataType::bfloat16}) {
                SCOPED_TRACE(testing::Message() << cols << " columns, " << valid << " valid, "
                                                << (type == DataType::float32 ? "float32" : "bfloat16"));
                std::mt19937 generator(unsigned(cols + valid));
                std::normal_distribution<float> normal(0.0f, 8.0f);
                std::vector<float> scores(static_cast<std::size_t>(cols));
                for (auto& score : scores)
                    score = normal(generator);
                scores[0] += 2000.0f; // large logits must not overflow
                std::vector<double> expected(scores.size(), 0.0);
                double total = 0.0;
                for (std::int64_t j = 0; j < valid; ++j)
                    total += (expected[j] = std::exp(double(scores[j]) - scores[0]));
                for (std::int64_t j = 0; j < valid; ++j)
                    expected[j] /= total;

                std::vector<float> out(scores.size(), -1.0f);
                const float sum = Softmax::exponentialRow(scores.data(), valid, cols, type, out.data());
                if (valid == 0) {
                    EXPECT_EQ(sum, 0.0f);
                }
                for (std::int64_t j = 0; j < cols; ++j) {
                    const float p = type == DataType::float32
                        ? out[j]
                        : HalfFloat::fromBFloat16(reinterpret_cast<std::uint16_t*>(out.data())[j]);
                    if (j >= valid)
                        EXPECT_EQ(p, 0.0f) << j;
                    else
                        EXPECT_NEAR(p / sum, expected[j], type == DataType::float32 ? 1e-6 : 4e-3 * expected[j] + 1e-30)
                            << j;
                }
            }
}
