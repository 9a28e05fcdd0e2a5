#include "core/translationmodels/MarianModelArtifact.h"

#include "core/translationmodels/MarianModelCatalog.h"

#include <QLocale>

#include <cmath>

QUrl MarianModelArtifact::downloadURL() const
{
    return QUrl(MarianModelCatalog::host() + repo + QStringLiteral("/resolve/") + revision
                + QStringLiteral("/model.zip"));
}

QString MarianModelArtifact::formattedSize() const
{
    const double megabytes = double(byteSize) / 1e6;
    const QLocale english(QLocale::English);
    // Below one megabyte a whole number would read "0 MB".
    if (megabytes > 0 && megabytes < 1) return english.toString(megabytes, 'f', 1) + QStringLiteral(" MB");
    return english.toString(qint64(std::llround(megabytes))) + QStringLiteral(" MB");
}
