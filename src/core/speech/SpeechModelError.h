#pragma once

#include "core/support/DescribedError.h"

// A failure inside the Whisper library (a model folder that does not load, a window that cannot
// be decoded), carried to the user with the library's own message.
class SpeechModelError : public DescribedError {
public:
    explicit SpeechModelError(const char* message);
};
