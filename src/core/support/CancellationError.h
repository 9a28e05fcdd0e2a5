#pragma once

#include "core/support/DescribedError.h"

// The failure of an operation that was cancelled on request. Callers treat it as a quiet end,
// not as something to show in an error banner.
class CancellationError : public DescribedError {
public:
    CancellationError();
};
