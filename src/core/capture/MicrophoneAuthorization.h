#pragma once

#include <QList>
#include <QString>

#include <optional>

// The sound server's answer about recording from the microphone, in the order of its raw numbers
// 0 to 3. The raw value is the persisted and logged form.
class MicrophoneAuthorization {
public:
    enum Value { notDetermined, restricted, denied, authorized };

    constexpr MicrophoneAuthorization(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static const QList<MicrophoneAuthorization>& allCases();
    static std::optional<MicrophoneAuthorization> fromRawValue(const QString& rawValue);

    QString rawValue() const;
    bool canPrompt() const { return value_ == notDetermined; }
    bool isGranted() const { return value_ == authorized; }

private:
    Value value_;
};
