/*
 * Loads where the Whisper model is fetched from. It reads a JSON file named by an environment
 * variable when that file reads and parses, and otherwise the copy compiled into the application's
 * resources. Parsing requires only a string host and takes byteSize as an integer, which is 0 when
 * absent. Everything else is left to ModelSource::fromJson.
 */
#include "core/speech/WhisperModelSource.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtDebug>

#include <stdexcept>

static void initSourceResource()
{
    // The resource lives in a static library, so it has to be registered by hand, once.
    static const bool registered = [] {
        Q_INIT_RESOURCE(WhisperModelSource);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
    return file.readAll();
}

} // namespace

WhisperModelSource WhisperModelSource::parse(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(json, &error).object();
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error("not JSON: " + error.errorString().toStdString());
    // JSON that is valid but not an object gives an empty object here, so it fails this check
    // instead of the parse check.
    if (!root.value(QLatin1String("host")).isString())
        throw std::runtime_error("expected an object with \"host\"");
    return {root.value(QLatin1String("host")).toString(), ModelSource::fromJson(root),
            root.value(QLatin1String("byteSize")).toInteger()};
}

WhisperModelSource WhisperModelSource::current()
{
    const QString overridePath = qEnvironmentVariable("ORVANE_SPEECH_CATALOG");
    if (!overridePath.isEmpty()) {
        try {
            return parse(readAll(overridePath));
        } catch (const std::exception& error) {
            // If the override cannot be read or parsed, a warning is logged and the built-in copy
            // is used instead.
            qWarning("ORVANE_SPEECH_CATALOG ignored: %s", error.what());
        }
    }
    initSourceResource();
    return parse(readAll(QStringLiteral(":/speech/WhisperModelSource.json")));
}
