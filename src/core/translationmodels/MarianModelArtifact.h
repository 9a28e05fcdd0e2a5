#pragma once

#include "core/translation/MarianDirection.h"

#include <QString>
#include <QUrl>

// One downloadable translation model archive, pinned to a repository revision, its size and
// its SHA-256 digest.
struct MarianModelArtifact {
    MarianDirection direction;
    QString repo;
    // Empty while the archive has not been published.
    QString revision;
    QString sha256;
    qint64 byteSize = 0;
    QString license;
    QString pairTitle;

    MarianDirection id() const { return direction; }
    bool isPublished() const { return !revision.isEmpty() && !sha256.isEmpty(); }
    // <host>/<repo>/resolve/<revision>/model.zip, the host from the catalog or ORVANE_MODEL_HOST.
    QUrl downloadURL() const;
    // Decimal megabytes, as a file manager shows them: "206 MB".
    QString formattedSize() const;

    bool operator==(const MarianModelArtifact&) const = default;
};
