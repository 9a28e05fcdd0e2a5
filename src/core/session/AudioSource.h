#pragma once

#include "core/session/AudioMixer.h"

#include <QList>
#include <QString>

#include <cstddef>
#include <functional>
#include <optional>

// What is being listened to. The raw value (also the id) is the only persisted form.
class AudioSource {
public:
    enum Value { system, microphone, both };

    constexpr AudioSource(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const QList<AudioSource>& allCases();
    static std::optional<AudioSource> fromRawValue(const QString& rawValue);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString shortTitle() const;
    QString statusWord() const;
    // A system symbol name; the window maps it to a themed icon.
    QString iconName() const;
    QString detail() const;
    bool usesSystemAudio() const;
    bool usesMicrophone() const;
    // The mixer channels this source feeds, system first.
    QList<AudioMixer::Channel> channels() const;

private:
    Value value_;
};

inline size_t qHash(AudioSource source, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(source), seed);
}

template <>
struct std::hash<AudioSource> {
    size_t operator()(AudioSource source) const noexcept { return std::hash<int>()(source); }
};
