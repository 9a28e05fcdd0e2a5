#pragma once

#include "core/translationmodels/MarianModelArtifact.h"
#include "core/translation/TranslationLanguage.h"

#include <QList>

// The models that translate into one language, as the models popover lists them.
struct MarianLanguageGroup {
    TranslationLanguage language;
    QList<MarianModelArtifact> models;

    QString id() const { return language.rawValue(); }
    bool operator==(const MarianLanguageGroup&) const = default;
};
