#pragma once

#include <QList>
#include <QString>

#include <array>
#include <optional>

// The two translation back ends: the system translation service and the local models.
class TranslationEngineID {
public:
    enum Case { apple, marian };

    constexpr TranslationEngineID(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<TranslationEngineID, 2>& allCases();
    static std::optional<TranslationEngineID> fromRawValue(const QString& raw);

    // The engines the user may choose from.
    static QList<TranslationEngineID> selectable(bool appleSupported);
    static QList<TranslationEngineID> selectable();
    // The engine for the stored setting; anything unusable falls back to the local models.
    static TranslationEngineID resolve(const std::optional<QString>& saved, bool appleSupported);
    static TranslationEngineID resolve(const std::optional<QString>& saved);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString shortName() const;
    QString detail() const;
    QString approximateSize() const;
    bool isSystemProvided() const { return value_ == apple; }

private:
    Case value_;
};
