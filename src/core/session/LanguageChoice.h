#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

// The spoken language the user has chosen. The raw value (also the id) is the only persisted form.
class LanguageChoice {
public:
    enum Value {
        english,
        romanian,
        spanish,
        italian,
        french,
        portuguese,
        japanese,
        korean,
        chineseSimplified,
    };

    constexpr LanguageChoice(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const QList<LanguageChoice>& allCases();
    static std::optional<LanguageChoice> fromRawValue(const QString& rawValue);
    // Maps a two- or three-letter language code, compared whole and case-insensitively.
    static std::optional<LanguageChoice> from(const QString& code);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString menuTitle() const;
    QString whisperCode() const;
    QString shortCode() const;
    bool isAppleSpeechSupported() const;

private:
    Value value_;
};

inline size_t qHash(LanguageChoice language, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(language), seed);
}

template <>
struct std::hash<LanguageChoice> {
    size_t operator()(LanguageChoice language) const noexcept
    {
        return std::hash<int>()(language);
    }
};
