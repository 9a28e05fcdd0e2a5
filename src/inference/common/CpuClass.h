#pragma once

#include <string>

// The instruction-set class every kernel of ours dispatches on: oneDNN's effective class, so
// that ONEDNN_MAX_CPU_ISA caps our kernels exactly as it caps oneDNN's (AVX2: no AVX-512 and no
// VNNI-512; AVX512_CORE: AVX-512 without VNNI, bfloat16 or AMX), and one machine can measure
// the classes below its own. Fixed once per process, like oneDNN's.
class CpuClass {
public:
    // oneDNN's classes, as its cumulative bit masks (a class holds every class whose bits it has).
    enum Isa : unsigned {
        portable = 0x0,
        sse41 = 0x1,
        avx = 0x3,
        avx2 = 0x7,
        avx2Vnni = 0x407,
        avx512Core = 0x27,
        avx512CoreVnni = 0x67,
        avx512CoreBf16 = 0xe7,
        avx512CoreAmx = 0x3e7,
    };

    // This process's class: the CPU's features under the cap, if any.
    static CpuClass current();

    // The class below both this one and cap (what a cap of that name leaves of this CPU).
    CpuClass cappedAt(Isa cap) const { return CpuClass(mask_ & cap); }
    bool has(Isa isa) const { return (mask_ & isa) == isa; }
    // oneDNN's name of the class, e.g. "AVX512_CORE_BF16".
    std::string name() const;

    // The widest vectors plain loops of ours may be compiled for in this class: AVX-512 (F, BW,
    // DQ, VL) from AVX512_CORE on, AVX2 with FMA from AVX2 on, else the baseline.
    enum class Vectors { baseline, avx2, avx512 };
    Vectors vectors() const;

private:
    explicit CpuClass(unsigned mask) : mask_(mask) {}
    unsigned mask_;
};
