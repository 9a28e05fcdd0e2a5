#include "inference/common/FastExp.h"

#include "inference/common/CpuClass.h"

namespace FastExp {

// AVX512_CORE holds F and BW; a cap below it leaves the vectors unused, as it does oneDNN's.
bool available()
{
    static const bool supported = CpuClass::current().has(CpuClass::avx512Core);
    return supported;
}

} // namespace FastExp
