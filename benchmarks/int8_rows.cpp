// Speed of the int8 rows' products at the Whisper decoder's shapes (turbo: 1280 x 1280,
// 5120 x 1280 and the 51866 x 1280 output projection, one input row): float inputs (the
// reference kernel) against int8 inputs, at the native class and, below it, AVX512_CORE and
// AVX2 (the kernels take their class as an argument, so one run measures every class,
// interleaved, under the same load). As in a decoder, whose layers together far exceed the
// caches, the weights come from memory: each shape is held in as many copies as fill 256 MB,
// multiplied in turn. Each figure is the median of 9 such passes, per product; the weights'
// bytes over that time sit beside the memory read rate measured in the same run.
#include "inference/common/CpuClass.h"
#include "inference/common/Int8Rows.h"
#include "inference/common/Parallel.h"
#include "support/CpuClassLine.h"
#include "support/MemoryBandwidth.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

struct Shape {
    std::int64_t outputs, inputs;
};

double medianMilliseconds(const std::vector<Int8Rows>& copies, const std::vector<float>& input,
                          std::vector<float>& output, const Shape& shape, Int8Rows::Products products, CpuClass cpu)
{
    std::vector<double> times;
    for (int i = 0; i < 9; ++i) {
        const auto started = std::chrono::steady_clock::now();
        for (const Int8Rows& rows : copies)
            rows.multiply(input.data(), 1, shape.inputs, output.data(), shape.outputs, products, cpu);
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() /
                        double(copies.size()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main()
{
    CpuClassLine::print();
    const double bandwidth = MemoryBandwidth::measureBytesPerSecond();
    std::printf("%d threads, memory read %.1f GB/s\n", Parallel::threadCount(), bandwidth / 1e9);
    std::vector<CpuClass> classes{CpuClass::current()};
    for (CpuClass::Isa cap : {CpuClass::avx512Core, CpuClass::avx2})
        if (CpuClass::current().has(cap) && CpuClass::current().cappedAt(cap).name() != classes.back().name())
            classes.push_back(CpuClass::current().cappedAt(cap));
    std::mt19937 generator(5);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    for (const Shape shape : {Shape{1280, 1280}, Shape{5120, 1280}, Shape{51866, 1280}}) {
        std::vector<float> weight(std::size_t(shape.outputs * shape.inputs));
        for (auto& value : weight)
            value = normal(generator);
        const std::int64_t bytes = shape.outputs * shape.inputs;
        const std::vector<Int8Rows> copies(std::size_t((std::int64_t(256) << 20) / bytes + 1),
                                           Int8Rows(weight.data(), shape.outputs, shape.inputs));
        weight = {};
        std::vector<float> input(std::size_t(shape.inputs)), output(std::size_t(shape.outputs));
        for (auto& value : input)
            value = normal(generator);
        const double megabytes = double(shape.outputs * shape.inputs) / 1e6;
        for (const CpuClass cpu : classes) {
            double floatMs = 1e9, integerMs = 1e9;
            for (int round = 0; round < 3; ++round) { // alternated, the best of each
                floatMs = std::min(floatMs, medianMilliseconds(copies, input, output, shape,
                                                               Int8Rows::Products::floatInputs, cpu));
                integerMs = std::min(integerMs, medianMilliseconds(copies, input, output, shape,
                                                                   Int8Rows::Products::int8Inputs, cpu));
            }
            std::printf("%-17s %5lld x %lld (%.1f MB, floor %.2f ms): float inputs %.2f ms (%.1f GB/s) | "
                        "int8 inputs %.2f ms (%.1f GB/s, %s) | int8/float %.2f\n",
                        cpu.name().c_str(), (long long)shape.outputs, (long long)shape.inputs, megabytes,
                        megabytes * 1e6 / bandwidth * 1e3, floatMs, megabytes / floatMs, integerMs,
                        megabytes / integerMs, Int8Rows::kernel(Int8Rows::Products::int8Inputs, cpu).c_str(),
                        integerMs / floatMs);
            std::fflush(stdout);
        }
    }
    return 0;
}
