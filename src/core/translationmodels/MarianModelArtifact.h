#pragma once

#include "core/support/ModelSource.h"
#include "core/translationmodels/MarianConfigDerivation.h"
#include "core/translation/MarianDirection.h"

#include <QString>
#include <QUrl>

#include <optional>

// One downloadable translation model: the files of its upstream repository at a pinned
// commit (source), or, from a mirror, a zip archive of a direction folder pinned to a revision
// and its SHA-256 digest.
struct MarianModelArtifact {
    MarianDirection direction;
    QString repo;
    // The archive's revision and digest; for upstream files, the pinned commit (empty where
    // only a ref is known) and no digest.
    QString revision;
    QString sha256;
    // The archive's size, or the upstream files' approximate total.
    qint64 byteSize = 0;
    QString license;
    QString pairTitle;
    std::optional<ModelSource> source;
    // What an upstream model's marian-config.json is derived with.
    MarianConfigDerivation::Facts languageTokens;

    MarianDirection id() const { return direction; }
    bool isPublished() const { return source || (!revision.isEmpty() && !sha256.isEmpty()); }
    // The archive: <host>/<repo>/resolve/<revision>/model.zip, the host from the catalog or
    // ORVANE_MODEL_HOST.
    QUrl downloadURL() const;
    // Decimal megabytes, as a file manager shows them: "206 MB".
    QString formattedSize() const;

    bool operator==(const MarianModelArtifact&) const = default;
};
