#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The closed set of languages translation works with. A value type around the enumeration so
// that cases read as TranslationLanguage::english and still work in switch statements; the raw
// value is the only persisted form.
class TranslationLanguage {
public:
    enum Case { english, romanian, spanish, italian, french, portuguese, japanese, korean,
                chineseSimplified };

    constexpr TranslationLanguage(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    // In declaration order; the routing tables and the catalog rely on it.
    static const std::array<TranslationLanguage, 9>& allCases();
    static std::optional<TranslationLanguage> fromRawValue(const QString& raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString displayName() const;
    QString isoCode() const;
    QString shortCode() const;
    bool isAppleTranslationSupported() const { return value_ != romanian; }

private:
    Case value_;
};

inline size_t qHash(TranslationLanguage language, size_t seed = 0)
{
    return ::qHash(static_cast<int>(TranslationLanguage::Case(language)), seed);
}

template <>
struct std::hash<TranslationLanguage> {
    size_t operator()(TranslationLanguage language) const noexcept
    {
        return std::hash<int>()(static_cast<int>(TranslationLanguage::Case(language)));
    }
};
