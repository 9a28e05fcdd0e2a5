/*
 * Splits a range into contiguous chunks and runs them on OpenMP threads, one chunk per thread,
 * falling back to a single call on the calling thread when only one chunk results.
 */
#include "inference/common/Parallel.h"

#include <algorithm>
#include <omp.h>

namespace Parallel {

void forRange(std::int64_t count, std::int64_t minChunk,
              const std::function<void(std::int64_t, std::int64_t)>& body)
{
    if (count <= 0)
        return;
    // Chunks are capped by both the thread count and count / minChunk, at least one; e.g. count
    // 10, minChunk 4 and 8 threads give min(8, 2) = 2 chunks.
    const std::int64_t chunks =
        std::min<std::int64_t>(threadCount(), std::max<std::int64_t>(1, count / std::max<std::int64_t>(1, minChunk)));
    if (chunks <= 1) {
        body(0, count);
        return;
    }
#pragma omp parallel for num_threads(chunks) schedule(static, 1)
    for (std::int64_t chunk = 0; chunk < chunks; ++chunk) {
        // Integer products split evenly with no gaps: 10 items in 2 chunks give [0, 5) and [5,
        // 10).
        const std::int64_t begin = count * chunk / chunks;
        const std::int64_t end = count * (chunk + 1) / chunks;
        body(begin, end);
    }
}

int threadCount()
{
    return omp_get_max_threads();
}

} // namespace Parallel
