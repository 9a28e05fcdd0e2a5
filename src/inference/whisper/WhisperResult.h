#pragma once

#include <string>

// The transcription of one 30-second window.
struct WhisperResult {
    std::string text;     // UTF-8, special tokens removed, as the model wrote it (leading space kept)
    std::string language; // language code, e.g. "en"
};
