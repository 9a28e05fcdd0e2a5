#pragma once

#include "inference/common/DataType.h"

#include <oneapi/dnnl/dnnl.hpp>

// The oneDNN CPU engine and the calling thread's stream, shared by every model.
namespace Dnnl {

dnnl::engine& engine();
// One stream per thread: each model runs on its owner's thread.
dnnl::stream& stream();

dnnl::memory::data_type type(DataType type);

// True where oneDNN has native bfloat16 products (AVX-512-BF16 or AMX).
bool hasFastBFloat16();
// bfloat16 where the CPU multiplies it natively, float32 elsewhere.
DataType preferredComputeType();

} // namespace Dnnl
