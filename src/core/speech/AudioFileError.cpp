/*
 * Builds the four audio file errors through named factories, each storing its case and an optional
 * argument beside the user-facing description that the base class holds.
 */
#include "core/speech/AudioFileError.h"

AudioFileError::AudioFileError(Case errorCase, QString argument, QString description)
    : DescribedError(std::move(description))
    , case_(errorCase)
    , argument_(std::move(argument))
{
}

AudioFileError AudioFileError::unsupportedFormat(const QString& extension)
{
    QString description = QStringLiteral("Unsupported audio format");
    // An empty extension leaves out the " ." part: "ogg" gives "Unsupported audio format .ogg.
    // Choose …", and no extension gives "Unsupported audio format. Choose …".
    if (!extension.isEmpty()) description += QStringLiteral(" .") + extension;
    description += QStringLiteral(". Choose WAV, MP3, M4A, AAC, AIFF, CAF or FLAC.");
    return AudioFileError(Case::unsupportedFormat, extension, description);
}

AudioFileError AudioFileError::loadFailed(const QString& message)
{
    return AudioFileError(Case::loadFailed, message,
                          QStringLiteral("Could not read the audio file: ") + message);
}

AudioFileError AudioFileError::noAudio()
{
    return AudioFileError(Case::noAudio, {},
                          QStringLiteral("The audio file contains no usable audio."));
}

AudioFileError AudioFileError::noSpeech()
{
    return AudioFileError(Case::noSpeech, {},
                          QStringLiteral("No speech was detected in the audio file."));
}
