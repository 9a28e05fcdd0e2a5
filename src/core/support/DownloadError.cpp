#include "core/support/DownloadError.h"

namespace {

QString fileName(const QUrl& url)
{
    const QString name = url.fileName();
    return name.isEmpty() ? url.toDisplayString() : name;
}

} // namespace

DownloadError::DownloadError(Case errorCase, int status, QString description)
    : DescribedError(std::move(description))
    , case_(errorCase)
    , status_(status)
{
}

DownloadError DownloadError::httpStatus(const QUrl& url, int status)
{
    return DownloadError(Case::httpStatus, status,
                         QStringLiteral("The server answered %1 for %2.").arg(status).arg(fileName(url)));
}

DownloadError DownloadError::network(const QUrl& url, const QString& message)
{
    return DownloadError(Case::network, 0,
                         QStringLiteral("Downloading %1 failed: %2").arg(fileName(url), message));
}

DownloadError DownloadError::incomplete(const QUrl& url, qint64 received, qint64 expected)
{
    return DownloadError(Case::incomplete, 0,
                         QStringLiteral("The download of %1 stopped after %2 of %3 bytes.")
                             .arg(fileName(url))
                             .arg(received)
                             .arg(expected));
}

DownloadError DownloadError::fileWrite(const QString& path, const QString& message)
{
    return DownloadError(Case::fileWrite, 0,
                         QStringLiteral("Could not write %1: %2").arg(path, message));
}
