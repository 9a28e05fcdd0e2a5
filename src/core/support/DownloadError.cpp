/*
 * Builds each DownloadError case together with its sentence. Every factory fixes the case and
 * carries a status only for HTTP failures (0 otherwise). A URL is named by its last path segment,
 * or in full when it has none.
 */
#include "core/support/DownloadError.h"

#include <QFileInfo>

#include <algorithm>

namespace {

// A URL whose path ends in a slash or is empty has no file name, so the readable URL is shown
// instead.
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

// Both counts appear as raw byte numbers, for example "stopped after 1048576 of 2000000 bytes".
DownloadError DownloadError::incomplete(const QUrl& url, qint64 received, qint64 expected)
{
    return DownloadError(Case::incomplete, 0,
                         QStringLiteral("The download of %1 stopped after %2 of %3 bytes.")
                             .arg(fileName(url))
                             .arg(received)
                             .arg(expected));
}

// The path is split so that the message names the file and its absolute folder separately:
// "/m/a.bin" gives "a.bin" in "/m".
DownloadError DownloadError::fileWrite(const QString& path, const QString& message)
{
    const QFileInfo file(path);
    return DownloadError(Case::fileWrite, 0,
                         QStringLiteral("Could not write %1 in %2: %3")
                             .arg(file.fileName(), file.absolutePath(), message));
}

DownloadError DownloadError::tooLarge(const QUrl& url, qint64 limit)
{
    return DownloadError(Case::tooLarge, 0,
                         QStringLiteral("The server sent more than the %1 bytes expected for %2.")
                             .arg(limit)
                             .arg(fileName(url)));
}

// Commit ids are cut to their first 12 characters, and an empty actual commit reads "(none)".
DownloadError DownloadError::wrongCommit(const QString& file, const QString& expected,
                                         const QString& actual)
{
    return DownloadError(Case::wrongCommit, 0,
                         QStringLiteral("The model host served %1 from commit %2 instead of %3.")
                             .arg(file, actual.isEmpty() ? QStringLiteral("(none)") : actual.left(12),
                                  expected.left(12)));
}

// Both digests are cut to 12 characters, and the ellipsis in the text marks the cut.
DownloadError DownloadError::checksumMismatch(const QString& file, const QString& expected,
                                              const QString& actual)
{
    return DownloadError(Case::checksumMismatch, 0,
                         QStringLiteral("%1 failed verification (expected %2…, got %3…).")
                             .arg(file, expected.left(12), actual.left(12)));
}

DownloadError DownloadError::undeclaredChecksum(const QString& file)
{
    return DownloadError(Case::undeclaredChecksum, 0,
                         QStringLiteral("The model host declared no checksum for %1.").arg(file));
}

// Path and query are removed, so the message shows only the scheme and host part of the URL.
DownloadError DownloadError::insecureHost(const QUrl& url)
{
    return DownloadError(Case::insecureHost, 0,
                         QStringLiteral("Models are only downloaded over HTTPS, not from %1.")
                             .arg(url.toDisplayString(QUrl::RemovePath | QUrl::RemoveQuery)));
}

DownloadError DownloadError::notEnoughSpace(const QString& folder, qint64 needed, qint64 available)
{
    // Need rounded up and room rounded down, so the figures never suggest the model would fit.
    const QString neededMB = QString::number((needed + 999999) / 1000000);
    // For example, a need of 1000001 bytes shows as 2 MB and 1999999 free bytes show as 1 MB. A
    // negative figure for the free space shows as 0.
    const QString availableMB = QString::number(std::max<qint64>(available, 0) / 1000000);
    return DownloadError(Case::notEnoughSpace, 0,
                         QStringLiteral("Not enough free space in %1: the model needs %2 MB, %3 MB are free.")
                             .arg(folder, neededMB, availableMB));
}
