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
    };

    static MicrophoneError startFailed(const QString& message);
    static MicrophoneError permissionDenied();
    static MicrophoneError permissionPromptUnavailable();
    static MicrophoneError unavailable();
    // The sound server went away or ended the stream while capturing; reported through onError.
    static MicrophoneError streamLost(const QString& message);

    Case errorCase() const { return case_; }

private:
    MicrophoneError(Case errorCase, const QString& description);

    Case case_;
};
