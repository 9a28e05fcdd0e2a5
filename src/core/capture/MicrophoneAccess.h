#pragma once

#include <QString>

// The outcome of a microphone access check, with what the main window's banner shows for it.
class MicrophoneAccess {
public:
    enum Value { granted, refused, promptUnavailable };

    constexpr MicrophoneAccess(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    bool needsBanner() const { return value_ != granted; }
    bool offersSettingsButton() const { return value_ == refused; }
    QString bannerTitle() const;
    QString bannerDetail() const;

private:
    Value value_;
};
