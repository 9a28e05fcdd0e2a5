/*
 * Holds the process-wide oneDNN CPU engine and one stream per calling thread, and maps DataType
 * and the CPU class onto oneDNN's terms.
 */
#include "inference/common/Dnnl.h"

#include "inference/common/CpuClass.h"

namespace Dnnl {

dnnl::engine& engine()
{
    static dnnl::engine cpu(dnnl::engine::kind::cpu, 0);
    return cpu;
}

dnnl::stream& stream()
{
    thread_local dnnl::stream local(engine());
    return local;
}

dnnl::memory::data_type type(DataType type)
{
    switch (type) {
    case DataType::float32:
        return dnnl::memory::data_type::f32;
    case DataType::float16:
        return dnnl::memory::data_type::f16;
    case DataType::bfloat16:
        return dnnl::memory::data_type::bf16;
    }
    // Reached only for a value outside the enum's three members.
    return dnnl::memory::data_type::undef;
}

bool hasFastBFloat16()
{
    return CpuClass::current().has(CpuClass::avx512CoreBf16);
}

DataType preferredComputeType()
{
    return hasFastBFloat16() ? DataType::bfloat16 : DataType::float32;
}

} // namespace Dnnl
