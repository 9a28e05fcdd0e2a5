#pragma once

#include <QJsonObject>
#include <QString>

// Reading the JSON files of a translation model folder.
namespace ModelFile {

// The top-level object of a JSON file; throws TranslationError (modelLoadFailed) naming the
// file when it cannot be read, is not JSON, or is not an object.
QJsonObject readJsonObject(const QString& path);

} // namespace ModelFile
