#include "inference/whisper/SpanPhrases.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using Span = SpanPhrases::Span;
using Phrase = WhisperWindowDecoder::Phrase;
using Texts = std::optional<std::vector<std::string>>;

Span seconds(double start, double end) { return {std::size_t(start * 16000), std::size_t(end * 16000)}; }

} // namespace

// Times as a trained model gave them for three sentences laid side by side: each phrase starts
// about 0.3 s after its speech and ends where the next begins, so its edges reach into the
// next span while its middle stays in its own.
TEST(SpanPhrases, EachPhraseGoesToTheSpanHoldingItsMiddle)
{
    const std::vector<Span> spans{seconds(0, 3.17), seconds(3.17, 6.81), seconds(6.81, 10.13)};
    const std::vector<bool> allAudible(3, true);
    const struct {
        const char* name;
        std::vector<Phrase> phrases;
        std::vector<bool> audible;
        Texts texts;
    } cases[] = {
        {"one phrase each, late", {{0.0, 4.0, " a"}, {4.0, 7.6, " b"}, {7.6, 10.92, " c"}}, allAudible,
         std::vector<std::string>{" a", " b", " c"}},
        {"two phrases in one span", {{0.0, 1.5, " a"}, {1.5, 3.0, " a2"}, {4.0, 7.6, " b"}, {7.6, 10.0, " c"}},
         allAudible, std::vector<std::string>{" a a2", " b", " c"}},
        {"a quiet span may stay empty", {{0.0, 4.0, " a"}, {7.6, 10.92, " c"}}, {true, false, true},
         std::vector<std::string>{" a", "", " c"}},
        {"two sentences read as one phrase", {{0.0, 7.6, " a b"}, {7.6, 10.92, " c"}}, allAudible, std::nullopt},
        {"the last left for the next window", {{0.0, 4.0, " a"}, {4.0, 7.6, " b"}}, allAudible,
         std::vector<std::string>{" a", " b"}},
        {"speech left out", {{0.0, 4.0, " a"}, {7.6, 10.92, " c"}}, allAudible, std::nullopt},
        {"quiet at the end is shared out", {{0.0, 4.0, " a"}, {4.0, 7.6, " b"}}, {true, true, false},
         std::vector<std::string>{" a", " b", ""}},
        {"nothing heard yet", {}, allAudible, std::vector<std::string>{}},
        {"a phrase past every span", {{0.0, 4.0, " a"}, {4.0, 7.6, " b"}, {7.6, 10.92, " c"}, {11.0, 14.0, " d"}},
         allAudible, std::nullopt},
        {"no phrases for quiet spans", {}, {false, false, false}, std::vector<std::string>{"", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SpanPhrases::shareOut(c.phrases, spans, c.audible, 16000.0), c.texts) << c.name;
}
