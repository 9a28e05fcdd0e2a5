/*
 * Gives every cancelled operation one fixed, quiet description.
 */
#include "core/support/CancellationError.h"

CancellationError::CancellationError()
    : DescribedError(QStringLiteral("The operation was cancelled."))
{
}
