#pragma once

#include "core/support/DescribedError.h"

// Why an audio file cannot be transcribed.
class AudioFileError : public DescribedError {
public:
    enum class Case { unsupportedFormat, loadFailed, noAudio, noSpeech };

    // extension: as written in the file name, possibly empty.
    static AudioFileError unsupportedFormat(const QString& extension);
    // message: the decoder's own.
    static AudioFileError loadFailed(const QString& message);
    static AudioFileError noAudio();
    static AudioFileError noSpeech();

    Case errorCase() const { return case_; }
    // The extension or the decoder's message, for the first two cases.
    const QString& argument() const { return argument_; }

private:
    AudioFileError(Case errorCase, QString argument, QString description);

    Case case_;
    QString argument_;
};
