#include "core/support/DescribedError.h"

DescribedError::DescribedError(QString description)
    : description_(std::move(description))
    , utf8_(description_.toUtf8())
{
}
