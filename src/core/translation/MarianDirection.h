#pragma once

#include "core/translation/TranslationLanguage.h"

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// One local translation model. roaToEn serves all five Romance languages; its nominal source is
// Romanian.
class MarianDirection {
public:
    enum Case { enToRo, roaToEn, enToEs, enToIt, enToFr, enToPt, enToJa, jaToEn, enToKo, koToEn,
                enToZh, zhToEn };

    constexpr MarianDirection(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<MarianDirection, 12>& allCases();
    static std::optional<MarianDirection> fromRawValue(const QString& raw);

    // The direction that translates source to target in one step, if any.
    static std::optional<MarianDirection> forPair(TranslationLanguage source,
                                                  TranslationLanguage target);
    // The models a translation needs, in order: none, one direct, or two through English.
    static QList<MarianDirection> requiredDirections(TranslationLanguage source,
                                                     TranslationLanguage target);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    TranslationLanguage source() const;
    TranslationLanguage target() const;

private:
    Case value_;
};

inline size_t qHash(MarianDirection direction, size_t seed = 0)
{
    return ::qHash(static_cast<int>(MarianDirection::Case(direction)), seed);
}

template <>
struct std::hash<MarianDirection> {
    size_t operator()(MarianDirection direction) const noexcept
    {
        return std::hash<int>()(static_cast<int>(MarianDirection::Case(direction)));
    }
};
