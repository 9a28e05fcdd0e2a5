#pragma once

#include "support/Fixtures.h"
#include "support/LoopbackHttpServer.h"

#include <QDir>
#include <QFile>
#include <QString>

// The fixture models placed where the application finds them: the tiny speech model served as
// the speech model's download, and translation directions copied into a models folder.
namespace FixtureModels {

// Serves the fixture speech model under the address the application downloads the real one
// from, relative to ORVANE_MODEL_HOST.
inline void serveSpeechModel(LoopbackHttpServer& server)
{
    server.serveDirectory(Fixtures::path(QStringLiteral("whisper-tiny-digits")),
                          QStringLiteral("/openai/whisper-large-v3-turbo/resolve/main/"));
}

inline QString speechModelWeightsPath()
{
    return QStringLiteral("/openai/whisper-large-v3-turbo/resolve/main/model.safetensors");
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
