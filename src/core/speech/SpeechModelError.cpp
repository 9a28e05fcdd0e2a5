/*
 * Wraps the library's UTF-8 message as the error's description.
 */
#include "core/speech/SpeechModelError.h"

SpeechModelError::SpeechModelError(const char* message)
    : DescribedError(QString::fromUtf8(message))
{
}
