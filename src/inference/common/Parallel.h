#pragma once

#include <cstdint>
#include <functional>

// Work sharing on the same OpenMP thread team that oneDNN uses, so element-wise passes between
// matrix products neither oversubscribe the cores nor wake a second pool.
namespace Parallel {

// Calls body(begin, end) on disjoint chunks covering [0, count). Chunks hold at least
// minChunk items; small ranges run on the calling thread.
void forRange(std::int64_t count, std::int64_t minChunk,
              const std::function<void(std::int64_t, std::int64_t)>& body);

int threadCount();

} // namespace Parallel
