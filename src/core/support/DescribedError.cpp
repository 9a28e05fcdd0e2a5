/*
 * Keeps the description together with a UTF-8 copy for what(). Turns any captured exception into
 * user-facing text by rethrowing it and catching from the most to the least specific type.
 */
#include "core/support/DescribedError.h"

#include <new>

// utf8_ is built from description_, which is declared first and so is already set.
DescribedError::DescribedError(QString description)
    : description_(std::move(description))
    , utf8_(description_.toUtf8())
{
}

QString DescribedError::descriptionOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DescribedError& error) {
        return error.description();
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Not enough memory.");
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
