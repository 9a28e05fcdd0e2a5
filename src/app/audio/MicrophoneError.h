#pragma once

#include "core/support/DescribedError.h"

// Failures of the microphone capture and of the microphone access check.
class MicrophoneError : public DescribedError {
public:
    enum class Case {
        startFailed,
        permissionDenied,
        permissionPromptUnavailable,
        unavailable,
        streamLost,
        serverUnreachable,
    };

    static MicrophoneError startFailed(const QString& message);
    static MicrophoneError permissionDenied();
    static MicrophoneError permissionPromptUnavailable();
    static MicrophoneError unavailable();
    // The sound server went away or ended the stream while capturing; reported through onError.
    static MicrophoneError streamLost(const QString& message);
    // No sound server answers, at the access check, the start or while capturing.
    static MicrophoneError serverUnreachable();

    Case errorCase() const { return case_; }

private:
    MicrophoneError(Case errorCase, const QString& description);

    Case case_;
};
