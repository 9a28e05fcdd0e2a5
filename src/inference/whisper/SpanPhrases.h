#pragma once

#include "inference/whisper/WhisperWindowDecoder.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// Shares the timed phrases of a window among the pieces of audio laid side by side in it.
class SpanPhrases {
public:
    // Where one piece lies in the window: samples [start, end).
    struct Span {
        std::size_t start = 0;
        std::size_t end = 0;
    };

    // Each phrase goes to the span that holds its middle: the model's times run a little late
    // and a phrase's end is often where the next one starts, so its edges would mislead. One
    // text per span, in order, up to the last span given text: audible spans after it were
    // left for a window that would follow, as the model does with speech near a window's end
    // (quiet spans there count as shared out, with no text). None when a phrase lies outside
    // every span or an audible span before the last with text has none (two pieces read as
    // one phrase, or one left out).
    static std::optional<std::vector<std::string>> shareOut(
        const std::vector<WhisperWindowDecoder::Phrase>& phrases, const std::vector<Span>& spans,
        const std::vector<bool>& audible, double sampleRate);
};
