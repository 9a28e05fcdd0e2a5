/*
 * Orders the menu by menu title, takes a default from the first preferred locale, and uses a saved
 * raw value when it parses, falling back to that default otherwise.
 */
#include "core/session/SourceLanguageMenu.h"

#include <QLocale>
#include <algorithm>

namespace SourceLanguageMenu {

QList<LanguageChoice> pickerLanguages()
{
    QList<LanguageChoice> languages = LanguageChoice::allCases();
    // Sorting puts "Chinese" first, and stable_sort keeps the allCases order for equal titles.
    std::stable_sort(languages.begin(), languages.end(), [](LanguageChoice a, LanguageChoice b) {
        return a.menuTitle() < b.menuTitle();
    });
    return languages;
}

LanguageChoice defaultLanguage(const std::optional<QString>& preferredCode)
{
    if (!preferredCode) return LanguageChoice::english;
    // "pt-BR" splits into "pt", which is Portuguese, and "zh-Hans-CN" gives "zh". An empty string
    // has no pieces and falls back to English.
    const QStringList pieces = preferredCode->split(QLatin1Char('-'), Qt::SkipEmptyParts);
    if (pieces.isEmpty()) return LanguageChoice::english;
    return LanguageChoice::from(pieces.first()).value_or(LanguageChoice::english);
}

LanguageChoice defaultLanguage(const QStringList& preferredLanguages)
{
    // Only the first preferred language is checked; when it maps to none, the second is not tried.
    if (preferredLanguages.isEmpty()) return defaultLanguage(std::optional<QString>());
    return defaultLanguage(std::optional<QString>(preferredLanguages.first()));
}

LanguageChoice defaultLanguage()
{
    return defaultLanguage(systemPreferredLanguages());
}

LanguageChoice resolve(const std::optional<QString>& saved, const QStringList& preferredLanguages)
{
    if (saved) {
        if (const auto language = LanguageChoice::fromRawValue(*saved)) return *language;
    }
    return defaultLanguage(preferredLanguages);
}

LanguageChoice resolve(const std::optional<QString>& saved)
{
    return resolve(saved, systemPreferredLanguages());
}

QStringList systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

} // namespace SourceLanguageMenu
