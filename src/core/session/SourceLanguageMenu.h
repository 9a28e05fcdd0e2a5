#pragma once

#include "core/session/LanguageChoice.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The source-language menu: its order, the preselected language and the restored choice.
namespace SourceLanguageMenu {

QList<LanguageChoice> pickerLanguages();

// The language of a preferred locale code such as "pt-BR", English when it maps to none.
LanguageChoice defaultLanguage(const std::optional<QString>& preferredCode);
// From the first of the given preferred languages.
LanguageChoice defaultLanguage(const QStringList& preferredLanguages);
// From the first of the system's preferred languages.
LanguageChoice defaultLanguage();

LanguageChoice resolve(const std::optional<QString>& saved, const QStringList& preferredLanguages);
LanguageChoice resolve(const std::optional<QString>& saved);

// The user's preferred languages, most preferred first.
QStringList systemPreferredLanguages();

} // namespace SourceLanguageMenu
