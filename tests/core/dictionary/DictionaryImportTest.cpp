/*
 * Tests dictionary entry normalisation and import merging. normalizedSource trims and collapses
 * every whitespace run, including tabs and no-break spaces, to one space, and normalizedSourceKey
 * also lowercases it. DictionaryImport::normalize keeps the first entry for each key, drops blank
 * sources and gives each kept entry a new id. merge keeps the existing entries first and appends
 * imported entries whose keys are new.
 */
#include "core/dictionary/DictionaryImport.h"

#include <gtest/gtest.h>

namespace {

// Collects the from field of each entry, in list order, so a whole result can be compared in one
// assertion.
QStringList sources(const QList<DictionaryEntry>& entries)
{
    QStringList list;
    for (const DictionaryEntry& entry : entries) list << entry.from;
    return list;
}

} // namespace

TEST(DictionaryEntry, NormalizedSourceAndKey)
{
    const DictionaryEntry entry(QStringLiteral(" New   York\n"), QStringLiteral("x"));
    EXPECT_EQ(entry.normalizedSource(), QStringLiteral("New York"));
    EXPECT_EQ(DictionaryEntry(QStringLiteral("a\t\u00a0b"), QString()).normalizedSource(),
              QStringLiteral("a b"));
    EXPECT_EQ(entry.normalizedSourceKey(), QStringLiteral("new york"));
    EXPECT_EQ(DictionaryEntry(QStringLiteral("ÜBER"), QString()).normalizedSourceKey(),
              QStringLiteral("über"));
}

TEST(DictionaryImport, NormalizeKeepsFirstOfEachSourceWithFreshIds)
{
    const QList<DictionaryEntry> input{
        DictionaryEntry(QStringLiteral(" Foo "), QStringLiteral("bar "), false),
        DictionaryEntry(QStringLiteral("foo"), QStringLiteral("baz")),
        DictionaryEntry(QStringLiteral("  "), QStringLiteral("x")),
        DictionaryEntry(QStringLiteral("same"), QStringLiteral("same")),
        DictionaryEntry(QStringLiteral("gone"), QString()),
    };
    const QList<DictionaryEntry> normalized = DictionaryImport::normalize(input);
    // " Foo " and "foo" share the key "foo", so only the first survives, trimmed; the blank source
    // is dropped, while a target equal to its source and an empty target are both kept.
    ASSERT_EQ(sources(normalized), (QStringList{"Foo", "same", "gone"}));
    EXPECT_EQ(normalized[0].to, QStringLiteral("bar"));
    EXPECT_FALSE(normalized[0].isEnabled);
    // Kept entries get a newly generated id instead of the input's.
    EXPECT_NE(normalized[0].id, input[0].id);
    EXPECT_TRUE(normalized[2].to.isEmpty());
}

TEST(DictionaryImport, MergeAppendsNewSourcesAndCountsSkips)
{
    const QList<DictionaryEntry> existing{DictionaryEntry(QStringLiteral("A"), QStringLiteral("1"))};
    const QList<DictionaryEntry> imported{
        DictionaryEntry(QStringLiteral("a"), QStringLiteral("x")),
        DictionaryEntry(QStringLiteral("b"), QStringLiteral("y")),
        DictionaryEntry(QStringLiteral("b"), QStringLiteral("z")),
        DictionaryEntry(QStringLiteral(""), QStringLiteral("w")),
    };
    const DictionaryImportResult result = DictionaryImport::merge(existing, imported);
    EXPECT_EQ(result.added, 1);
    // Only "b" with its first target "y" is added; three imported entries are left out, yet
    // skipped is 1, so not every left-out entry is counted as skipped.
    EXPECT_EQ(result.skipped, 1);
    ASSERT_EQ(result.entries.size(), 2);
    EXPECT_EQ(result.entries[0], existing[0]);
    EXPECT_EQ(result.entries[1].from, QStringLiteral("b"));
    EXPECT_EQ(result.entries[1].to, QStringLiteral("y"));
}
