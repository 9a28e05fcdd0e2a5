/*
 * Checks word-error-rate scoring. normalize lowercases text and turns each run of non-word
 * characters into one space; fold also strips diacritics. counts aligns reference and hypothesis
 * words into substitutions, deletions, insertions and reference length. summary totals a list of
 * clips: clips whose reference has no words count as silence and are not scored, and a silence
 * clip whose hypothesis has words is also a hallucination. parseClips reads the tab-separated
 * reference list and throws BenchmarkParseError with the 1-based line number for a line lacking a
 * file field and a tab.
 */
#include "core/benchmark/BenchmarkParseError.h"
#include "core/benchmark/TranscriptionBenchmark.h"

#include <gtest/gtest.h>

using namespace TranscriptionBenchmark;

namespace {

// Decodes UTF-8 literals so that the non-ASCII cases compare as QStrings rather than through a
// Latin-1 conversion.
QString u(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(TranscriptionBenchmark, NormalizeAndFold)
{
    // Each row gives the expected output of normalize and of fold for one input; punctuation,
    // apostrophes, tabs and dashes become single spaces, and leading or trailing separators
    // vanish, so "  ...  " yields an empty string.
    const struct {
        const char* input;
        const char* normalized;
        const char* folded;
    } cases[] = {
        {"Hello, World!", "hello world", "hello world"},
        {"don't", "don t", "don t"},
        {"  ...  ", "", ""},
        {"", "", ""},
        {"Număr 42, pe 3.5%", "număr 42 pe 3 5", "numar 42 pe 3 5"},
        {"Știință ŞI ţară", "știință şi ţară", "stiinta si tara"},
        {"Café\tnaïve—résumé", "café naïve résumé", "cafe naive resume"},
        // Decimal digits only: superscripts and fractions separate words.
        {"x²½y", "x y", "x y"},
        {"한국어 テスト", "한국어 テスト", "한국어 テスト"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize(u(c.input)), u(c.normalized)) << c.input;
        EXPECT_EQ(fold(u(c.input)), u(c.folded)) << c.input;
    }
    // Combining marks stay inside their word when normalising.
    EXPECT_EQ(normalize(u("e\u0301te\u0301")), u("e\u0301te\u0301"));
    // Folding removes the combining acute marks entirely, leaving plain "ete".
    EXPECT_EQ(fold(u("e\u0301te\u0301")), u("ete"));
}

TEST(TranscriptionBenchmark, Alignment)
{
    const struct {
        const char* reference;
        const char* hypothesis;
        // Field order is substitutions, deletions, insertions, reference words: "a b c" against "a
        // x c" gives {1, 0, 0, 3}, and an empty reference against "thank you" gives two insertions
        // over zero words.
        WordErrorCounts expected;
    } cases[] = {
        {"a b c", "a x c", {1, 0, 0, 3}},
        {"a b", "a b c", {0, 0, 1, 2}},
        {"a b", "a", {0, 1, 0, 2}},
        {"a b c", "", {0, 3, 0, 3}},
        {"", "thank you", {0, 0, 2, 0}},
        {"the cat sat on the mat", "the cat sat on mat", {0, 1, 0, 6}},
        {"one two three four", "zero one two three four five", {0, 0, 2, 4}},
        {"a b c d", "x y", {2, 2, 0, 4}},
        {"Hello, world!", "hello world", {0, 0, 0, 2}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(counts(u(c.reference), u(c.hypothesis)), c.expected)
            << c.reference << " / " << c.hypothesis;
    }

    const WordErrorCounts third = counts("a b c", "a x c");
    // rate is errors divided by reference words, here 1 / 3, and percent is the same times 100.
    EXPECT_DOUBLE_EQ(third.rate(), 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(third.percent(), 100.0 / 3.0);
    EXPECT_EQ(third.errors(), 1);
    // With zero reference words but some insertions the rate is 1.0 rather than a division by
    // zero; with no words at all it is 0.0.
    EXPECT_EQ((WordErrorCounts{0, 0, 2, 0}).rate(), 1.0);
    EXPECT_EQ(WordErrorCounts{}.rate(), 0.0);
    EXPECT_EQ((WordErrorCounts{1, 2, 3, 4} + WordErrorCounts{10, 20, 30, 40}),
              (WordErrorCounts{11, 22, 33, 44}));

    // Folding only matters where diacritics differ.
    EXPECT_EQ(counts(u("Știință și ţară"), u("stiinta si tara")).substitutions, 3);
    // The third argument true compares folded words, so the three diacritic-only substitutions
    // disappear.
    EXPECT_EQ(counts(u("Știință și ţară"), u("stiinta si tara"), true).errors(), 0);
}

TEST(TranscriptionBenchmark, Summary)
{
    EXPECT_EQ(summary({}).wer(), 0.0);

    // Neither reference has words, so both clips are silence; only the first hypothesis has words,
    // so one hallucination and nothing scored.
    const BenchmarkSummary onlySilence = summary({{"", "thank you"}, {"  ", ""}});
    EXPECT_EQ(onlySilence.silenceClips, 2);
    EXPECT_EQ(onlySilence.hallucinatedClips, 1);
    EXPECT_EQ(onlySilence.scoredClips, 0);
    EXPECT_EQ(onlySilence.wer(), 0.0);

    const BenchmarkSummary mixed = summary({
        {"a b c", "a x c"},
        {"", "thank you"},
        {u("Ştiinţa e bună"), u("stiinta e buna azi")},
        {"...", "!"},
    });
    EXPECT_EQ(mixed.scoredClips, 2);
    EXPECT_EQ(mixed.silenceClips, 2);
    EXPECT_EQ(mixed.hallucinatedClips, 1);
    // "a x c" adds 1 substitution over 3 words; "stiinta e buna azi" adds 2 diacritic
    // substitutions and 1 insertion over 3 words, giving {3, 0, 1, 6}. Folding removes those 2
    // substitutions, giving {1, 0, 1, 6}. "..." against "!" is silence without a hallucination.
    EXPECT_EQ(mixed.counts, (WordErrorCounts{3, 0, 1, 6}));
    EXPECT_EQ(mixed.foldedCounts, (WordErrorCounts{1, 0, 1, 6}));
    EXPECT_DOUBLE_EQ(mixed.wer(), 4.0 / 6.0);
    EXPECT_DOUBLE_EQ(mixed.foldedWER(), 2.0 / 6.0);
}

TEST(TranscriptionBenchmark, ParseClips)
{
    // Trailing carriage returns are stripped, blank lines of spaces and lines whose first
    // non-space character is # are skipped, and both fields are trimmed. The reference keeps inner
    // tabs ("three\tfour"), and a # after the tab is ordinary reference text.
    const QString list = u("# clips\n"
                           "a.wav\tOne two.\r\n"
                           "\n"
                           "   \n"
                           "   # indented comment\n"
                           "  b dir/b.wav \t  three\tfour  \r\r\n"
                           "silence.wav\t\n"
                           "d.wav\t # not a comment");
    const QList<BenchmarkClip> clips = parseClips(list);
    ASSERT_EQ(clips.size(), 4);
    EXPECT_EQ(clips[0], (BenchmarkClip{"a.wav", "One two."}));
    EXPECT_EQ(clips[1], (BenchmarkClip{"b dir/b.wav", "three\tfour"}));
    EXPECT_EQ(clips[2], (BenchmarkClip{"silence.wav", ""}));
    // hasReference is false both for an empty reference and for one made only of punctuation, such
    // as "?!".
    EXPECT_FALSE(clips[2].hasReference());
    EXPECT_TRUE(clips[1].hasReference());
    EXPECT_FALSE((BenchmarkClip{"x.wav", "?!"}).hasReference());
    EXPECT_EQ(clips[3], (BenchmarkClip{"d.wav", "# not a comment"}));

    const struct {
        const char* text;
        int line;
        const char* lineText;
    } malformed[] = {
        {"a.wav\tone\nclip.wav\r\nb.wav\ttwo", 2, "clip.wav"},
        // A line starting with a tab has an empty file field.
        {"\t orphan reference", 1, "\t orphan reference"},
        {"#x\n  \t  \n", 2, "  \t  "},
    };
    for (const auto& c : malformed) {
        try {
            parseClips(u(c.text));
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const BenchmarkParseError& error) {
            EXPECT_EQ(error.lineNumber(), c.line);
            EXPECT_EQ(error.line(), u(c.lineText));
            EXPECT_EQ(error.description(), QStringLiteral("references.tsv line %1 is not \"file<TAB>reference\": %2")
                                               .arg(c.line)
                                               .arg(u(c.lineText)));
        }
    }
}
