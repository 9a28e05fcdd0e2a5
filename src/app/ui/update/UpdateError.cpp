/*
 * Factory functions pair each error case with a readable description built from their argument.
 * For example, httpStatus(404) reads "The update server answered with HTTP status 404."
 */
#include "app/ui/update/UpdateError.h"

// The constructor is private, so errors come only from the factories and each case keeps its
// wording.
UpdateError::UpdateError(Case errorCase, QString description)
    : DescribedError(std::move(description))
    , case_(errorCase)
{
}

UpdateError UpdateError::httpStatus(int status)
{
    return UpdateError(Case::httpStatus,
                       QStringLiteral("The update server answered with HTTP status %1.").arg(status));
}

UpdateError UpdateError::network(const QString& message)
{
    return UpdateError(Case::network,
                       QStringLiteral("Could not reach the update server: %1").arg(message));
}

UpdateError UpdateError::malformedFeed(const QString& problem)
{
    return UpdateError(Case::malformedFeed,
                       QStringLiteral("The update information could not be read: %1").arg(problem));
}
