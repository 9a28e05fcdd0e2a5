#pragma once

#include "inference/common/Parallel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

// The rate at which this machine reads memory: a plain sum over a buffer far larger than the
// caches, shared by the whole thread team as the products share it. The fastest of a few
// passes, in bytes per second: the floor that weight-bound products are held against.
namespace MemoryBandwidth {

inline double measureBytesPerSecond(std::size_t bytes = std::size_t(1) << 30, int passes = 5)
{
    std::vector<std::uint64_t> buffer(bytes / sizeof(std::uint64_t));
    Parallel::forRange(std::int64_t(buffer.size()), 1 << 16, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t i = begin; i < end; ++i)
            buffer[std::size_t(i)] = std::uint64_t(i) * 0x9e3779b97f4a7c15u;
    });
    double best = 0.0;
    for (int pass = 0; pass < passes; ++pass) {
        std::atomic<std::uint64_t> total = 0;
        const auto started = std::chrono::steady_clock::now();
        Parallel::forRange(std::int64_t(buffer.size()), 1 << 16, [&](std::int64_t begin, std::int64_t end) {
            std::uint64_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
            std::int64_t i = begin;
            for (; i + 4 <= end; i += 4) {
                s0 += buffer[std::size_t(i)];
                s1 += buffer[std::size_t(i + 1)];
                s2 += buffer[std::size_t(i + 2)];
                s3 += buffer[std::size_t(i + 3)];
            }
            for (; i < end; ++i)
                s0 += buffer[std::size_t(i)];
            total += s0 + s1 + s2 + s3;
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (total == 1) // keeps the sums from being optimised away
            std::printf(" ");
        best = std::max(best, double(bytes) / seconds);
    }
    return best;
}

} // namespace MemoryBandwidth
