/*
 * Splits a window's phrase texts among the spans by the sample at each phrase's middle, and then
 * checks that every audible span kept in the result got some text.
 */
#include "inference/whisper/SpanPhrases.h"

#include <algorithm>

std::optional<std::vector<std::string>> SpanPhrases::shareOut(
    const std::vector<WhisperWindowDecoder::Phrase>& phrases, const std::vector<Span>& spans,
    const std::vector<bool>& audible, double sampleRate)
{
    std::vector<std::string> texts(spans.size());
    for (const WhisperWindowDecoder::Phrase& phrase : phrases) {
        // Phrase times are in seconds and are turned into a sample index. For example, a phrase
        // from 1.0 s to 2.0 s at 16000 Hz has its middle at sample 24000.
        const double middle = (phrase.start + phrase.end) / 2 * sampleRate;
        const auto owner = std::find_if(spans.begin(), spans.end(), [&](const Span& span) {
            return middle >= double(span.start) && middle < double(span.end);
        });
        if (owner == spans.end()) return std::nullopt;
        texts[std::size_t(owner - spans.begin())] += phrase.text;
    }
    // Trailing spans that are audible but have no text are dropped. A quiet span, or one with
    // text, stops the trim, and an empty quiet span stays in the result with empty text.
    std::size_t shared = texts.size();
    while (shared > 0 && audible[shared - 1] && texts[shared - 1].empty()) --shared;
    texts.resize(shared);
    // Any audible span that is still empty within the kept range fails the whole share-out.
    for (std::size_t i = 0; i < shared; ++i)
        if (audible[i] && texts[i].empty()) return std::nullopt;
    return texts;
}
