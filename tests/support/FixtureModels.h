#pragma once

#include "support/Fixtures.h"
#include "support/LoopbackHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// The fixture models placed where the application finds them: the tiny speech model served as
// the speech model's download, and translation directions copied into a models folder.
namespace FixtureModels {

inline const QString speechModelRevision = QStringLiteral("41f01f3fe87f28c78e2fbf8b568835947dd65ed9");

// Where the fixture speech model's weights are served from (the 302 of the resolve address
// leads there), for tests that slow them down or count requests.
inline QString speechModelWeightsPath()
{
    return QStringLiteral("/blobs/whisper-tiny-digits/model.safetensors");
}

// Serves the fixture speech model the way the model host serves the real one, relative to
// ORVANE_MODEL_HOST: small files straight from resolve/<commit>/, the weights through a 302 that
// declares their hash and size. ORVANE_SPEECH_CATALOG is pointed at a source listing the
// fixture's files at that commit (written to HOME, or the temporary folder).
inline void serveSpeechModel(LoopbackHttpServer& server)
{
    const QString repo = QStringLiteral("openai/whisper-large-v3-turbo");
    const QString resolve = u'/' + repo + QStringLiteral("/resolve/") + speechModelRevision + u'/';
    const QDir model(Fixtures::path(QStringLiteral("whisper-tiny-digits")));
    QJsonArray files;
    qint64 byteSize = 0;
    for (const char* name : {"config.json", "generation_config.json", "preprocessor_config.json",
                             "tokenizer.json", "model.safetensors"}) {
        const QString file = QString::fromLatin1(name);
        QFile in(model.filePath(file));
        if (!in.open(QIODevice::ReadOnly)) continue;
        const QByteArray bytes = in.readAll();
        byteSize += bytes.size();
        files.append(QJsonObject{{"path", file}});
        if (file == QLatin1String("model.safetensors")) {
            server.setBody(speechModelWeightsPath(), bytes);
            server.redirectTo(resolve + file, server.baseUrl() + speechModelWeightsPath());
            server.setHeader(resolve + file, "X-Linked-Etag",
                             '"' + QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex() + '"');
            server.setHeader(resolve + file, "X-Linked-Size", QByteArray::number(bytes.size()));
        } else {
            server.setBody(resolve + file, bytes);
        }
        server.setHeader(resolve + file, "X-Repo-Commit", speechModelRevision.toLatin1());
    }
    const QString folder = qEnvironmentVariableIsSet("HOME") ? qEnvironmentVariable("HOME") : QDir::tempPath();
    const QString catalog = folder + QStringLiteral("/orvane-speech-catalog-%1.json").arg(server.port());
    QFile out(catalog);
    if (out.open(QIODevice::WriteOnly))
        out.write(QJsonDocument(QJsonObject{{"host", server.baseUrl()}, {"repo", repo},
                                            {"revision", speechModelRevision}, {"byteSize", byteSize},
                                            {"files", files}})
                      .toJson());
    qputenv("ORVANE_SPEECH_CATALOG", QFile::encodeName(catalog));
}

// Copies the files of a fixture translation direction (e.g. "en-es") into marianFolder; false
// when any file could not be copied.
inline bool installTranslationDirection(const QString& direction, const QString& marianFolder)
{
    const QDir source(Fixtures::path(QStringLiteral("translation/") + direction));
    const QString target = marianFolder + QLatin1Char('/') + direction;
    if (!source.exists() || !QDir().mkpath(target)) return false;
    for (const QString& name : source.entryList(QDir::Files)) {
        if (!QFile::copy(source.filePath(name), target + QLatin1Char('/') + name)) return false;
    }
    return true;
}

} // namespace FixtureModels
