#pragma once

#include "inference/common/CpuClass.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// Every benchmark's first line: the instruction-set class its kernels ran at, and the cap that
// chose it, so that figures from one machine at several classes are told apart.
namespace CpuClassLine {

inline void print()
{
    const char* cap = std::getenv("ONEDNN_MAX_CPU_ISA");
    std::printf("CPU class: %s%s%s%s\n", CpuClass::current().name().c_str(), cap ? " (ONEDNN_MAX_CPU_ISA=" : "",
                cap ? cap : "", cap ? ")" : "");
    std::fflush(stdout);
}

// BENCHMARK_MAIN with the class line first.
inline int runGoogleBenchmarks(int argc, char** argv)
{
    print();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace CpuClassLine
