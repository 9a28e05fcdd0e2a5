/*
 * Reads a JSON file and returns its top-level object, turning each failure into modelLoadFailed
 * with the file's name, not its full path, before the reason.
 */
#include "core/translation/ModelFile.h"

#include "core/translation/TranslationError.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>

QJsonObject ModelFile::readJsonObject(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TranslationError::modelLoadFailed(name + QStringLiteral(" cannot be read: ")
                                                + file.errorString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // Parsing is checked before the type, so an empty or truncated file reports the parser's
    // message rather than "does not hold an object".
    if (error.error != QJsonParseError::NoError)
        throw TranslationError::modelLoadFailed(name + QStringLiteral(" is not valid JSON: ")
                                                + error.errorString());
    if (!document.isObject())
        throw TranslationError::modelLoadFailed(name + QStringLiteral(" does not hold an object"));
    return document.object();
}
