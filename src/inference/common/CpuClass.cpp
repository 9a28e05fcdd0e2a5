#include "inference/common/CpuClass.h"

#include <oneapi/dnnl/dnnl.hpp>

CpuClass CpuClass::current()
{
    // oneDNN reads the CPU and ONEDNN_MAX_CPU_ISA on its first dispatch and keeps the class for
    // the process; asking it (rather than reading the variable again) keeps the two equal.
    static const CpuClass chosen(static_cast<unsigned>(dnnl::get_effective_cpu_isa()));
    return chosen;
}

std::string CpuClass::name() const
{
    // From the richest class down: the first one this class holds whole.
    static const std::pair<Isa, const char*> names[] = {
        {avx512CoreAmx, "AVX512_CORE_AMX"}, {avx512CoreBf16, "AVX512_CORE_BF16"},
        {avx512CoreVnni, "AVX512_CORE_VNNI"}, {avx512Core, "AVX512_CORE"},
        {avx2Vnni, "AVX2_VNNI"}, {avx2, "AVX2"}, {avx, "AVX"}, {sse41, "SSE41"}};
    for (const auto& [isa, name] : names)
        if (has(isa))
            return name;
    return "PORTABLE";
}

CpuClass::Vectors CpuClass::vectors() const
{
    if (has(avx512Core))
        return Vectors::avx512;
    // oneDNN's AVX2 class does not promise FMA, which every AVX2 processor made has.
    return has(avx2) && __builtin_cpu_supports("fma") ? Vectors::avx2 : Vectors::baseline;
}
