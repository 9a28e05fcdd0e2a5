/*
 * Adds half a percent plus 8 MB to an estimate; with no estimate the cap is 8 GB.
 */
#include "core/support/DownloadCap.h"

namespace DownloadCap {

qint64 forEstimate(qint64 estimatedBytes)
{
    constexpr qint64 unknownCap = qint64(8) * 1000 * 1000 * 1000;
    if (estimatedBytes < 0) return unknownCap;
    return estimatedBytes + estimatedBytes / 200 + 8 * 1000 * 1000;
}

} // namespace DownloadCap
