#pragma once

#include "core/translationmodels/MarianLanguageGroup.h"
#include "core/translationmodels/MarianModelArtifact.h"

#include <QList>
#include <QString>

#include <optional>

// The downloadable translation models. The list is a data file built into the application, so
// published archives are added without code changes. The environment variable
// ORVANE_MARIAN_CATALOG may name a file of the same form that replaces it (mirrors, tests), and
// ORVANE_MODEL_HOST replaces the download host.
namespace MarianModelCatalog {

QList<MarianModelArtifact> models();
std::optional<MarianModelArtifact> artifact(MarianDirection direction);
qint64 totalByteSize();
// By target language, groups and the models in each ordered by language name.
QList<MarianLanguageGroup> groupedByTargetLanguage();

// The download host with a trailing slash.
QString host();

// Reads a catalog document; throws std::runtime_error naming the first problem.
QList<MarianModelArtifact> parse(const QByteArray& json, QString* host = nullptr);

} // namespace MarianModelCatalog
