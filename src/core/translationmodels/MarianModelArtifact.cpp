/*
 * Builds an artifact's archive URL from the catalog host, repository and revision, and formats its
 * byte size through DownloadProgressText.
 */
#include "core/translationmodels/MarianModelArtifact.h"

#include "core/support/DownloadProgressText.h"
#include "core/translationmodels/MarianModelCatalog.h"

QUrl MarianModelArtifact::downloadURL() const
{
    return QUrl(MarianModelCatalog::host() + repo + QStringLiteral("/resolve/") + revision
                + QStringLiteral("/model.zip"));
}

QString MarianModelArtifact::formattedSize() const
{
    return DownloadProgressText::megabytes(byteSize);
}
