#include "inference/common/Int8Rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

std::vector<float> gaussianValues(std::size_t count, unsigned seed, float scale)
{
    std::mt19937 generator(seed);
    std::normal_distribution<float> normal(0.0f, scale);
    std::vector<float> values(count);
    for (auto& value : values)
        value = normal(generator);
    return values;
}

// The classes this machine can run, each forced through the cap.
std::vector<CpuClass> runnableClasses()
{
    std::vector<CpuClass> classes;
    for (CpuClass::Isa cap : {CpuClass::portable, CpuClass::avx2, CpuClass::avx512Core, CpuClass::avx512CoreVnni})
        if (CpuClass::current().has(cap))
            classes.push_back(CpuClass::current().cappedAt(cap));
    return classes;
}

struct Shape {
    std::int64_t outputs, inputs, rows;
    float weightScale, inputScale;
};

} // namespace

// The integer products against the float reference at every class the machine runs. Each
// output may differ by the rounding of the input to its row's step s (|x - s q| <= s / 2,
// s = max |x| / 127) times the row of W as multiplied, plus float rounding; and since integer
// sums are exact, every class must give the very outputs of the portable loop. Shapes reach
// the kernels' remainders: inputs not in 32s or 64s, outputs not in fours, one to three rows,
// no outputs at all, enough outputs for both threads, and large magnitudes.
TEST(Int8RowsTest, integerProductsStayWithinTheInputRoundingOfTheReferenceAtEveryClass)
{
    const Shape shapes[] = {
        {51, 37, 3, 0.1f, 1.0f},   {4, 64, 1, 0.1f, 1.0f},     {7, 129, 2, 0.05f, 3.0f},
        {1031, 100, 3, 0.1f, 1.0f}, {0, 64, 2, 0.1f, 1.0f},    {13, 1, 1, 0.1f, 1.0f},
        {9, 200, 2, 3e4f, 2e5f},    {258, 1280, 1, 0.02f, 1.0f},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::to_string(shape.outputs) + " x " + std::to_string(shape.inputs) + ", " +
                     std::to_string(shape.rows) + " rows");
        const std::int64_t inputStride = shape.inputs + 3, outputStride = shape.outputs + 2;
        auto weight = gaussianValues(std::size_t(shape.outputs * shape.inputs), 21, shape.weightScale);
        if (shape.outputs > 2)
            std::fill_n(weight.begin() + 2 * shape.inputs, shape.inputs, 0.0f);
        const Int8Rows rows(weight.data(), shape.outputs, shape.inputs);
        auto input = gaussianValues(std::size_t(shape.rows * inputStride), 22, shape.inputScale);
        if (shape.rows > 1)
            std::fill_n(input.begin() + inputStride, shape.inputs, 0.0f); // a row without a scale
        input[0] = 6.0f * shape.inputScale; // an outlier that sets the first row's step

        const std::size_t outputSize = std::size_t(shape.rows * outputStride);
        std::vector<float> reference(outputSize, 7.0f), portable(outputSize, 7.0f);
        rows.multiply(input.data(), shape.rows, inputStride, reference.data(), outputStride,
                      Int8Rows::Products::floatInputs, CpuClass::current().cappedAt(CpuClass::portable));
        rows.multiply(input.data(), shape.rows, inputStride, portable.data(), outputStride,
                      Int8Rows::Products::int8Inputs, CpuClass::current().cappedAt(CpuClass::portable));

        std::vector<float> dequantised(std::size_t(shape.inputs));
        std::vector<double> floatRounding(outputSize, 0.0);
        for (std::int64_t n = 0; n < shape.outputs; ++n) {
            rows.dequantizeRow(n, dequantised.data());
            for (std::int64_t r = 0; r < shape.rows; ++r) {
                double largest = 0.0, weightMass = 0.0, productMass = 0.0;
                for (std::int64_t k = 0; k < shape.inputs; ++k)
                    largest = std::max(largest, double(std::abs(input[std::size_t(r * inputStride + k)])));
                for (std::int64_t k = 0; k < shape.inputs; ++k) {
                    weightMass += std::abs(dequantised[std::size_t(k)]);
                    productMass += std::abs(dequantised[std::size_t(k)] * input[std::size_t(r * inputStride + k)]);
                }
                const double bound = largest / 127.0 / 2.0 * weightMass + 1e-5 * productMass + 1e-30;
                const std::size_t at = std::size_t(r * outputStride + n);
                ASSERT_LE(std::abs(double(portable[at]) - reference[at]), bound) << "output " << n << " row " << r;
                floatRounding[at] = 1e-5 * productMass + 1e-30;
            }
        }
        for (std::int64_t r = 0; r < shape.rows; ++r) {
            for (std::int64_t n = shape.outputs; n < outputStride; ++n) {
                ASSERT_EQ(portable[std::size_t(r * outputStride + n)], 7.0f) << "written past the outputs";
            }
        }
        if (shape.rows > 1 && shape.outputs > 0) {
            EXPECT_EQ(portable[std::size_t(outputStride)], 0.0f); // the zero row
        }

        for (const CpuClass cpu : runnableClasses()) {
            SCOPED_TRACE(cpu.name() + ": " + Int8Rows::kernel(Int8Rows::Products::int8Inputs, cpu));
            std::vector<float> output(outputSize, 7.0f);
            rows.multiply(input.data(), shape.rows, inputStride, output.data(), outputStride,
                          Int8Rows::Products::int8Inputs, cpu);
            for (std::size_t i = 0; i < outputSize; ++i)
                ASSERT_EQ(output[i], portable[i]) << "at " << i;

            // The float kernels sum in their own order: the reference's products within float
            // rounding, and nothing written past the outputs either.
            SCOPED_TRACE(Int8Rows::kernel(Int8Rows::Products::floatInputs, cpu));
            std::vector<float> floats(outputSize, 7.0f);
            rows.multiply(input.data(), shape.rows, inputStride, floats.data(), outputStride,
                          Int8Rows::Products::floatInputs, cpu);
            for (std::int64_t r = 0; r < shape.rows; ++r)
                for (std::int64_t n = 0; n < outputStride; ++n) {
                    const std::size_t at = std::size_t(r * outputStride + n);
                    if (n < shape.outputs)
                        ASSERT_LE(std::abs(double(floats[at]) - reference[at]), floatRounding[at]) << "at " << at;
                    else
                        ASSERT_EQ(floats[at], 7.0f) << "written past the outputs";
                }
        }
    }
}

// A row holding a value that is not finite has no int8 scale: the reference's products carry
// it (not numbers where it meets a weight), at every class.
TEST(Int8RowsTest, aRowThatIsNotFiniteIsMultipliedAsTheReferenceDoes)
{
    const std::int64_t outputs = 9, inputs = 70;
    const auto weight = gaussianValues(std::size_t(outputs * inputs), 31, 0.1f);
    const Int8Rows rows(weight.data(), outputs, inputs);
    for (const float odd : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        auto input = gaussianValues(std::size_t(2 * inputs), 32, 1.0f);
        input[std::size_t(inputs + 5)] = odd;
        std::vector<float> reference(std::size_t(2 * outputs));
        rows.multiply(input.data(), 2, inputs, reference.data(), outputs, Int8Rows::Products::floatInputs,
                      CpuClass::current());
        for (const CpuClass cpu : runnableClasses()) {
            SCOPED_TRACE(cpu.name());
            std::vector<float> output(std::size_t(2 * outputs));
            rows.multiply(input.data(), 2, inputs, output.data(), outputs, Int8Rows::Products::int8Inputs, cpu);
            for (std::int64_t n = 0; n < outputs; ++n) {
                EXPECT_TRUE(std::isnan(output[std::size_t(outputs + n)]) || std::isinf(output[std::size_t(outputs + n)]));
                EXPECT_EQ(std::isnan(output[std::size_t(outputs + n)]), std::isnan(reference[std::size_t(outputs + n)]));
            }
        }
    }
}
