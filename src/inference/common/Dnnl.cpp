#include "inference/common/Dnnl.h"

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
    return dnnl::memory::data_type::undef;
}

std::string cpuIsaName()
{
    switch (dnnl::get_effective_cpu_isa()) {
    case dnnl::cpu_isa::sse41: return "sse41";
    case dnnl::cpu_isa::avx: return "avx";
    case dnnl::cpu_isa::avx2: return "avx2";
    case dnnl::cpu_isa::avx2_vnni: return "avx2_vnni";
    case dnnl::cpu_isa::avx512_mic: return "avx512_mic";
    case dnnl::cpu_isa::avx512_mic_4ops: return "avx512_mic_4ops";
    case dnnl::cpu_isa::avx512_core: return "avx512_core";
    case dnnl::cpu_isa::avx512_core_vnni: return "avx512_core_vnni";
    case dnnl::cpu_isa::avx512_core_bf16: return "avx512_core_bf16";
    case dnnl::cpu_isa::avx512_core_amx: return "avx512_core_amx";
    default: return "unknown";
    }
}

bool hasFastBFloat16()
{
    const auto isa = static_cast<unsigned>(dnnl::get_effective_cpu_isa());
    const auto bf16 = static_cast<unsigned>(dnnl::cpu_isa::avx512_core_bf16);
    // The instruction-set values are cumulative bit masks.
    return (isa & bf16) == bf16;
}

DataType preferredComputeType()
{
    return hasFastBFloat16() ? DataType::bfloat16 : DataType::float32;
}

} // namespace Dnnl
