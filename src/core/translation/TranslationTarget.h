#pragma once

#include "core/translation/TranslationLanguage.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The user's choice of translation target: no translation, or one of the languages. Its raw
// value is what the settings and the transcript document store.
class TranslationTarget {
public:
    enum Case { off, english, romanian, spanish, italian, french, portuguese, japanese, korean,
                chineseSimplified };

    constexpr TranslationTarget(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<TranslationTarget, 10>& allCases();
    static std::optional<TranslationTarget> fromRawValue(const QString& raw);
    // Off first, then the languages by title (locale-aware, case-insensitive, stable).
    static QList<TranslationTarget> menuCases();
    // Maps the codes speech engines, the language recogniser and model files emit onto the
    // supported languages; the code is only lower-cased, never trimmed.
    static std::optional<TranslationLanguage> from(const QString& languageCode);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString shortCode() const;
    std::optional<TranslationLanguage> language() const;

private:
    Case value_;
};

inline size_t qHash(TranslationTarget target, size_t seed = 0)
{
    return ::qHash(static_cast<int>(TranslationTarget::Case(target)), seed);
}
