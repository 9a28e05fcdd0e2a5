#include "inference/common/FastExp.h"

namespace FastExp {

bool available()
{
    static const bool supported =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    return supported;
}

} // namespace FastExp
