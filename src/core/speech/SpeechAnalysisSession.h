#pragma once

#include <QString>

#include <optional>
#include <vector>

// One analysis of one segment by the on-device analyser, for one locale.
class SpeechAnalysisSession {
public:
    struct Result {
        QString text;
        bool isFinal = false;
    };

    virtual ~SpeechAnalysisSession() = default;

    // The sample rate of mono float32 input the analyser works best with, if it names one.
    virtual std::optional<int> bestAvailableSampleRate() const = 0;
    // Blocks while the analyser takes the whole input and finishes through its end; returns
    // every result it produced, in order. Throws the analyser's error, also after a cancel.
    virtual std::vector<Result> analyze(const std::vector<float>& samples, int sampleRate) = 0;
    // Ends a running analyze at once; callable from any thread.
    virtual void cancelAndFinishNow() = 0;
};
