/*
 * Maps each language choice to the analyser's locale string, and tests a locale string for English
 * by its first subtag.
 */
#include "core/session/AppleSpeechLanguage.h"

#include <QRegularExpression>

namespace AppleSpeechLanguage {

std::optional<QString> localeIdentifier(LanguageChoice language)
{
    switch (language) {
    case LanguageChoice::english: return QString::fromLatin1(englishLocaleIdentifier);
    case LanguageChoice::romanian: return std::nullopt;
    case LanguageChoice::spanish: return QStringLiteral("es-ES");
    case LanguageChoice::italian: return QStringLiteral("it-IT");
    case LanguageChoice::french: return QStringLiteral("fr-FR");
    case LanguageChoice::portuguese: return QStringLiteral("pt-BR");
    case LanguageChoice::japanese: return QStringLiteral("ja-JP");
    case LanguageChoice::korean: return QStringLiteral("ko-KR");
    case LanguageChoice::chineseSimplified: return QStringLiteral("zh-CN");
    }
    // Reached only for a value other than the listed enumerators.
    return std::nullopt;
}

bool isEnglish(const QString& localeIdentifier)
{
    // Both "en-US" and "en_US" spellings occur; the language subtag is the first piece.
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    // "en_GB" and "EN-us" are English because the comparison ignores case. "eng-US" is not
    // English, and neither is an empty string.
    return localeIdentifier.section(separator, 0, 0).compare(QLatin1String("en"), Qt::CaseInsensitive)
        == 0;
}

} // namespace AppleSpeechLanguage
