#pragma once

#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "core/translation/TranslationTarget.h"
#include "support/Fixtures.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

// What translation tests put into a controller's temporary home before the controller is built:
// installed fixture models, a stored transcript, and a model catalog whose archives a loopback
// server publishes.
namespace TranslationTestHome {

// How long a test waits for a translation or an install, in milliseconds.
constexpr int patience = 60000;

// Copies fixture model folders ("en-es", "roa-en", ...) into the models folder.
inline void installModels(const QStringList& directions)
{
    for (const QString& direction : directions) {
        const QDir source(Fixtures::path(QStringLiteral("translation/") + direction));
        const QString destination = AppPaths::marianDirectory() + QLatin1Char('/') + direction;
        QDir().mkpath(destination);
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), destination + QLatin1Char('/') + name);
    }
}

// The document a previous run left: its segments, and a translation into target.
inline void storeTranscript(const QStringList& segments, const QString& translation,
                            TranslationTarget target, std::optional<QString> detectedLanguage)
{
    QDir().mkpath(QFileInfo(AppPaths::transcriptFile()).absolutePath());
    TranscriptSnapshot snapshot;
    snapshot.rawSegments = segments;
    snapshot.transcript = segments.join(QLatin1Char('\n'));
    snapshot.translation = translation;
    snapshot.target = target.rawValue();
    snapshot.detectedLanguage = std::move(detectedLanguage);
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    TranscriptStore::save(snapshot, AppPaths::transcriptFile());
}

// The fixture archive of a direction ("en-ja", ...).
inline QByteArray archive(const QString& direction)
{
    QFile file(Fixtures::path(QStringLiteral("translation-archives/archives/") + direction
                              + QStringLiteral("/model.zip")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline const QString revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");

// The URL path the installer downloads a direction's archive from.
inline QString archivePath(const QString& direction)
{
    return QStringLiteral("/test/") + direction + QStringLiteral("/resolve/") + revision
        + QStringLiteral("/model.zip");
}

// Writes a catalog listing the directions (empty for none), each published by the server with
// its fixture archive; returns the catalog file for ORVANE_MARIAN_CATALOG.
inline QString publishCatalog(const QString& folder, LoopbackHttpServer* server,
                              const QList<std::pair<QString, QString>>& directionsAndTitles)
{
    QJsonArray models;
    for (const auto& [direction, title] : directionsAndTitles) {
        const QByteArray bytes = archive(direction);
        server->setBody(archivePath(direction), bytes);
        models.append(QJsonObject{
            {"direction", direction},
            {"repo", QStringLiteral("test/") + direction},
            {"revision", revision},
            {"sha256", QString::fromLatin1(
                           QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex())},
            {"byteSize", bytes.size()},
            {"license", "Apache-2.0"},
            {"pairTitle", title},
        });
    }
    const QString path = folder + QStringLiteral("/catalog.json");
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    const QString host = server ? server->baseUrl() : QStringLiteral("http://127.0.0.1:9");
    file.write(QJsonDocument(QJsonObject{{"host", host}, {"models", models}}).toJson());
    return path;
}

} // namespace TranslationTestHome
