#pragma once

#include <QMap>
#include <QString>

#include <optional>

// What an install verified, kept in the model folder: the commit the host reported and each
// file's size and SHA-256. A later download of the same commit must match it, so a file whose
// hash no catalog knows still cannot change unnoticed.
struct ModelManifest {
    struct Entry {
        qint64 size = 0;
        QString sha256;
        bool operator==(const Entry&) const = default;
    };

    QString repo;
    QString commit;
    QMap<QString, Entry> files;

    static inline const QString fileName = QStringLiteral(".orvane-manifest.json");

    // The manifest in folder, if there is a readable one.
    static std::optional<ModelManifest> read(const QString& folder);
    // Replaces the manifest in folder at once; the reason when it could not be written.
    std::optional<QString> write(const QString& folder) const;

    bool operator==(const ModelManifest&) const = default;
};
