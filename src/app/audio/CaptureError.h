#pragma once

#include "core/support/DescribedError.h"

// Failures of the system-audio capture. Status codes are PulseAudio error numbers: the
// connection to the sound server stands for the tap, the record stream on the output's monitor
// for the aggregate device, attaching the stream for the IO callback.
class CaptureError : public DescribedError {
public:
    enum class Case {
        tapCreationFailed,
        aggregateCreationFailed,
        ioProcCreationFailed,
        startFailed,
        converterUnavailable,
        deviceNotAlive,
        streamLost,
        serverUnreachable,
    };

    static CaptureError tapCreationFailed(int status);
    static CaptureError aggregateCreationFailed(int status);
    static CaptureError ioProcCreationFailed(int status);
    static CaptureError startFailed(int status);
    static CaptureError converterUnavailable();
    static CaptureError deviceNotAlive();
    // The server went away or ended the stream while capturing; reported through onError.
    static CaptureError streamLost(int status);
    // No sound server answers, at the start or while capturing.
    static CaptureError serverUnreachable(int status);

    Case errorCase() const { return case_; }
    int status() const { return status_; }

private:
    CaptureError(Case errorCase, int status, const QString& description);

    Case case_;
    int status_;
};
