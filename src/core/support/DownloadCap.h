#pragma once

#include <QtGlobal>

// The most bytes a body whose length no one declared may bring before it is refused: a host that
// sends without end would otherwise fill the disk.
namespace DownloadCap {

// From a catalog's estimate of what is still to come (a little more, for the estimate's
// rounding), or, with no estimate (-1), a size beyond any model the catalogs list.
qint64 forEstimate(qint64 estimatedBytes);

} // namespace DownloadCap
