/*
 * Stores the manifest as one JSON object holding repo, commit and a files object keyed by path,
 * each with size and sha256. read and write use the same keys, so what write stores reads back as
 * the same manifest.
 */
#include "core/support/ModelManifest.h"

#include "core/support/AtomicFile.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

std::optional<ModelManifest> ModelManifest::read(const QString& folder)
{
    QFile file(folder + u'/' + fileName);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    // A missing, unparsable or non-object file gives an empty root, which fails this test, so the
    // manifest counts as absent. An empty commit string still passes.
    if (!root.value(QLatin1String("commit")).isString()) return std::nullopt;
    ModelManifest manifest;
    manifest.repo = root.value(QLatin1String("repo")).toString();
    manifest.commit = root.value(QLatin1String("commit")).toString();
    const QJsonObject files = root.value(QLatin1String("files")).toObject();
    for (auto it = files.begin(); it != files.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        // An entry lacking size or sha256 is kept with 0 or an empty string.
        manifest.files.insert(it.key(), {entry.value(QLatin1String("size")).toInteger(),
                                         entry.value(QLatin1String("sha256")).toString()});
    }
    return manifest;
}

std::optional<QString> ModelManifest::write(const QString& folder) const
{
    QJsonObject entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries.insert(it.key(), QJsonObject{{"size", it->size}, {"sha256", it->sha256}});
    const QJsonObject root{{"repo", repo}, {"commit", commit}, {"files", entries}};
    return AtomicFile::write(folder + u'/' + fileName, QJsonDocument(root).toJson());
}
