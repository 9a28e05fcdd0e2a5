/*
 * Tests TranscriptDictionary, which compiles enabled entries into replacements ordered longest
 * source first. It applies them to text as whole-word, case-insensitive matches, and preserveCase
 * adapts each replacement's capitals to the matched text. applyWithCount returns the new text and
 * the number of replacements; apply returns only the text and must agree with it. Entries whose
 * source is blank or whose target equals the source are dropped, and among equal keys the first
 * enabled entry wins.
 */
#include "core/dictionary/TranscriptDictionary.h"

#include <gtest/gtest.h>

namespace {

// One table row: the entries to compile, the input text, the expected output and the expected
// number of replacements.
struct Case {
    const char* name;
    QList<DictionaryEntry> entries;
    QString input;
    QString expected;
    qsizetype count;
};

// Builds an entry from UTF-8 literals, enabled unless stated otherwise.
DictionaryEntry entry(const char* from, const char* to, bool enabled = true)
{
    return DictionaryEntry(QString::fromUtf8(from), QString::fromUtf8(to), enabled);
}

} // namespace

TEST(TranscriptDictionary, AppliesWholeWordCaseInsensitiveReplacements)
{
    // Letters of any script, digits and underscores are word characters, so "dachini2" and
    // "_dachini" do not match. A phrase matches only with exactly one space between its words. A
    // target equal to its source is dropped before keys are taken, so "foo" still maps to "bar"
    // and "Foo" becomes "Bar". A single capital letter such as "I" counts as all capitals, giving
    // "ME".
    const std::vector<Case> cases{
        {"word boundaries and case", {entry("ai", "AI")}, "said ai, AI and Ai", "said AI, AI and AI", 3},
        {"longest source wins",
         {entry("new york", "New York"), entry("new york city", "NYC")},
         "in new york city, new york", "in NYC, New York", 2},
        {"internal space must be exactly one",
         {entry("new york", "New York")}, "new  york\nnew\nyork", "new  york\nnew\nyork", 0},
        {"empty target deletes the match", {entry("um", "")}, "so um yes", "so  yes", 1},
        {"one capital letter upper-cases everything", {entry("i", "me")}, "I said i", "ME said me", 2},
        {"capitalisation follows the match",
         {entry("dachini", "dakini")}, "dachini Dachini DACHINI", "dakini Dakini DAKINI", 3},
        {"digits and underscores are word characters",
         {entry("dachini", "dakini")}, "dachini2 _dachini 2dachini", "dachini2 _dachini 2dachini", 0},
        {"replacement with its own capitals", {entry("iphone", "iPhone")}, "Iphone iphone", "iPhone iPhone", 2},
        {"target equal to source is skipped without reserving the key",
         {entry("Foo", "Foo"), entry("foo", "bar")}, "foo Foo", "bar Bar", 2},
        {"first of two equal keys wins", {entry("foo", "bar"), entry("FOO", "baz")}, "foo", "bar", 1},
        {"disabled entry reserves nothing",
         {entry("foo", "nope", false), entry("foo", "bar")}, "foo", "bar", 1},
        {"sources and targets are normalised",
         {entry("  new \t york\n", " New York ")}, "new york", "New York", 1},
        {"other scripts", {entry("привет", "здравствуй")}, "Привет, мир; приветы", "Здравствуй, мир; приветы", 1},
        {"pattern characters match literally", {entry("c++", "C plus plus")}, "c++ and cxx", "C plus plus and cxx", 1},
        {"positions after surrogate pairs", {entry("ai", "AI")}, "😀 ai 😀ai", "😀 AI 😀AI", 2},
        {"no usable entry", {entry("same", "same"), entry("  ", "x")}, "same", "same", 0},
    };
    for (const Case& c : cases) {
        const TranscriptDictionary dictionary(c.entries);
        const auto result = dictionary.applyWithCount(c.input);
        EXPECT_EQ(result.text, c.expected) << c.name;
        EXPECT_EQ(result.count, c.count) << c.name;
        EXPECT_EQ(dictionary.apply(c.input), c.expected) << c.name;
    }
}

TEST(TranscriptDictionary, CompiledFormListsLongestFirstInStableOrder)
{
    // Sources sort by length in user-perceived characters, and ties such as "ab" and "cd" keep
    // entry order; targets are trimmed, so " 2 " is stored as "2".
    const TranscriptDictionary dictionary({entry("ab", "1"), entry("abc", " 2 "), entry("cd", "3"),
                                           entry("é", "4"), entry("e\u0301e", "5")});
    QStringList sources;
    for (const auto& replacement : dictionary.replacements()) sources << replacement.source;
    // "e" + combining acute + "e" is two characters as the user sees them.
    EXPECT_EQ(sources, (QStringList{"abc", "ab", "cd", QString::fromUtf8("e\u0301e"), "é"}));
    EXPECT_EQ(dictionary.targets().value(QStringLiteral("abc")), QStringLiteral("2"));
    EXPECT_FALSE(dictionary.isEmpty());
    EXPECT_TRUE(TranscriptDictionary().isEmpty());
    // A dictionary holding only disabled entries counts as empty.
    EXPECT_TRUE(TranscriptDictionary({entry("x", "y", false)}).isEmpty());
}

TEST(TranscriptDictionary, PreserveCase)
{
    // An empty replacement stays empty; a match without letters leaves the replacement as is; an
    // all-capital match upper-cases it; a capitalised match capitalises a lower-case replacement.
    // A replacement that already has capitals, or no letters, is kept unchanged.
    const std::vector<std::tuple<const char*, const char*, const char*>> cases{
        {"Hello", "", ""},
        {"123", "abc", "abc"},
        {"NASA", "space agency", "SPACE AGENCY"},
        {"Dachini", "dakini", "Dakini"},
        {"Dachini", "daKini", "daKini"},
        {"Dachini", "42", "42"},
        {"dachini", "Dakini", "Dakini"},
        {"Über", "ähnlich", "Ähnlich"},
    };
    for (const auto& [matched, replacement, expected] : cases) {
        EXPECT_EQ(TranscriptDictionary::preserveCase(QString::fromUtf8(matched),
                                                     QString::fromUtf8(replacement)),
                  QString::fromUtf8(expected))
            << matched << " -> " << replacement;
    }
}

TEST(TranscriptDictionary, KeepsReplacingAtAnySizeAPersonCanTypeOrImport)
{
    // Ten thousand entries, some of them phrases, and one very long source: one compiled
    // pattern of them all was too large to build, and then nothing was replaced at all.
    QList<DictionaryEntry> entries;
    // Every third entry is the phrase "termN phrase", so "term3" and "term9999" match only
    // together with "phrase", while "term1" and "term43" match alone; "term10000" has no entry.
    for (int i = 0; i < 10000; ++i) {
        const QString source = i % 3 == 0 ? QStringLiteral("term%1 phrase").arg(i)
                                          : QStringLiteral("term%1").arg(i);
        entries.append(DictionaryEntry(source, QStringLiteral("R%1").arg(i)));
    }
    // The long source is 30000 copies of "la " followed by "end", 90003 characters.
    const QString longSource = QStringLiteral("la ").repeated(30000) + QStringLiteral("end");
    entries.append(DictionaryEntry(longSource, QStringLiteral("chorus")));
    const TranscriptDictionary dictionary(entries);

    const QString text = QStringLiteral("Term9999 phrase, term3 phrase and term1 but term10000 and ")
        + longSource + QStringLiteral(". TERM43");
    const auto result = dictionary.applyWithCount(text);
    EXPECT_EQ(result.text, QStringLiteral("R9999, R3 and R1 but term10000 and chorus. R43"));
    // The five replacements are the two phrases, "term1", the long source and the all-capital
    // "TERM43", whose replacement "R43" upper-cases to itself.
    EXPECT_EQ(result.count, 5);
}
