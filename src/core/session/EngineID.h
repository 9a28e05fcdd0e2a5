#pragma once

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

// Which speech engine transcribes. The raw value is the only persisted form.
class EngineID {
public:
    enum Value { appleSpeech, whisperTurbo };

    constexpr EngineID(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const QList<EngineID>& allCases();
    static std::optional<EngineID> fromRawValue(const QString& rawValue);

    QString rawValue() const;
    QString displayName() const;
    QString shortName() const;
    QString pickerTag() const;
    QString approximateSize() const;
    bool isSystemProvided() const;
    QString detail() const;
    QString downloadMessage() const;
    QString loadingMessage() const;

    // The engines this machine can offer, Apple Speech first when it exists.
    static QList<EngineID> selectable(bool isAppleSupported);
    static QList<EngineID> selectable();
    static EngineID defaultEngine(bool isAppleSupported);
    static EngineID defaultEngine();
    // The saved choice when this machine can still offer it, otherwise the machine's default.
    static EngineID resolve(const std::optional<QString>& saved, bool appleSupported);
    static EngineID resolve(const std::optional<QString>& saved);

private:
    Value value_;
};

inline size_t qHash(EngineID id, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(id), seed);
}

template <>
struct std::hash<EngineID> {
    size_t operator()(EngineID id) const noexcept { return std::hash<int>()(id); }
};
