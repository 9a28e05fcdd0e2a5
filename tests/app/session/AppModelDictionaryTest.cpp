/*
 * Exercises the app model's word-replacement dictionary: how the stored file is normalised at
 * start-up, how entries are added and removed, how enabled entries rewrite the restored
 * transcript, and how failures to save or parse reach the error banner. Each test makes a
 * ControllerHarness and writes any dictionary or transcript file before calling makeModel, because
 * the model reads both at construction. storeSegments plants a transcript snapshot for the model
 * to restore, and storedTranscript reads back what the model later saved. Saves of the transcript
 * happen after the call that caused them, so those checks poll with waitUntil.
 */
#include "support/BlockingWait.h"
#include "support/controller/ControllerHarness.h"

#include "core/dictionary/DictionaryStore.h"
#include "core/support/AppPaths.h"
#include "core/transcript/TranscriptStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

// A stored transcript the controller restores at construction.
void storeSegments(const QStringList& segments)
{
    // The transcript is the plain join of the segments, so the restored text starts out with no
    // corrections applied.
    TranscriptSnapshot snapshot;
    snapshot.rawSegments = segments;
    snapshot.transcript = segments.join(QLatin1Char('\n'));
    snapshot.target = QStringLiteral("off");
    snapshot.savedAt = QDateTime::currentDateTimeUtc();
    // The support folder must exist before saving; the ASSERT in this void helper only returns
    // from the helper, not from the calling test.
    QDir().mkpath(AppPaths::supportDirectory());
    ASSERT_EQ(TranscriptStore::save(snapshot, AppPaths::transcriptFile()), TranscriptStore::SaveResult::saved);
}

// Yields nullopt when the file is missing or does not load, so a polling lambda can compare the
// result directly with a QString.
std::optional<QString> storedTranscript()
{
    const auto snapshot = TranscriptStore::load(AppPaths::transcriptFile());
    if (!snapshot) return std::nullopt;
    return snapshot->transcript;
}

} // namespace

// Each case pairs the exact bytes of a dictionary file with whether start-up must rewrite it and
// which sources the model ends up holding.
TEST(AppModelDictionary, StartUpRewritesTheFileOnlyWhenNormalisingChangedAnEntry)
{
    struct Case {
        const char* name;
        QByteArray file;
        bool rewritten;
        QStringList sources;
    };
    // Both versioned cases share this id, so they differ only in the target: " Foo " becomes "Foo"
    // without a rewrite, but "bar " forces one.
    const QByteArray id = "\"id\": \"6F9619FF-8B86-D011-B42D-00CF4FC964FF\", ";
    // In the third case "new  york" collapses to "new york" and the later "New York" is dropped as
    // a duplicate; a blank source is dropped; a file with no version is left untouched and yields
    // no entries.
    const Case cases[] = {
        {"spaced source, trimmed target",
         "{\"version\": 1, \"entries\": [{" + id + "\"from\": \" Foo \", \"to\": \"bar\", "
         "\"isEnabled\": true}]}",
         false, {"Foo"}},
        {"target with a trailing space",
         "{\"version\": 1, \"entries\": [{" + id + "\"from\": \" Foo \", \"to\": \"bar \", "
         "\"isEnabled\": true}]}",
         true, {"Foo"}},
        {"a later duplicate of a source",
         "[{\"from\": \"new  york\", \"to\": \"New York\"}, {\"from\": \"New York\", \"to\": \"NY\"}]",
         true, {"new york"}},
        {"a blank source", "[{\"from\": \"  \", \"to\": \"x\"}, {\"from\": \"a\", \"to\": \"b\"}]",
         true, {"a"}},
        {"not a dictionary", "{\"entries\": []}", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness per case: the kept-copy count below expects no copies left over from an
        // earlier case.
        ControllerHarness harness;
        TestFiles::write(AppPaths::dictionaryFile(), c.file);
        auto model = harness.makeModel();

        QStringList sources;
        for (const DictionaryEntry& entry : model->dictionaryEntries()) sources << entry.from;
        EXPECT_EQ(sources, c.sources);
        const QByteArray after = TestFiles::read(AppPaths::dictionaryFile());
        // A rewrite is detected by comparing bytes, so any change to the file counts, including
        // layout alone.
        EXPECT_EQ(after != c.file, c.rewritten);
        // Before a rewrite the user's file is kept beside it, byte for byte.
        const QStringList kept = QDir(AppPaths::supportDirectory())
                                     .entryList({QStringLiteral("dictionary.json.original-*")});
        // The kept copy's name carries a varying suffix, so it is found by pattern, and exactly
        // one must exist when the file was rewritten.
        ASSERT_EQ(kept.size(), c.rewritten ? 1 : 0);
        if (c.rewritten) {
            EXPECT_EQ(TestFiles::read(AppPaths::supportDirectory() + QLatin1Char('/') + kept.first()), c.file);
            // The rewritten file holds exactly the normalised list.
            const QList<DictionaryEntry> stored = DictionaryStore::decoded(after);
            // Decoding the rewritten bytes must give back the model's list, entry for entry and in
            // order.
            EXPECT_EQ(stored, model->dictionaryEntries());
        }
    }
}

TEST(AppModelDictionary, AddRefusesBlankAndKnownSourcesAndRemoveTakesTheEntryOut)
{
    ControllerHarness harness;
    auto model = harness.makeModel();

    // A source that is only whitespace is refused.
    EXPECT_FALSE(model->addDictionaryEntry(QStringLiteral(" \n\t "), QStringLiteral("x")));
    // Source and target are both trimmed on the way in, giving "dachini" and "dakini" as checked
    // below.
    EXPECT_TRUE(model->addDictionaryEntry(QStringLiteral("  dachini \n"), QStringLiteral(" dakini ")));
    // "DACHINI" is refused because it matches the existing "dachini" without regard to case.
    EXPECT_FALSE(model->addDictionaryEntry(QStringLiteral("DACHINI"), QStringLiteral("other")));
    // Runs of spaces inside a source collapse to one, so this is stored as "new york".
    EXPECT_TRUE(model->addDictionaryEntry(QStringLiteral("new   york"), QStringLiteral("New York")));

    ASSERT_EQ(model->dictionaryEntries().size(), 2);
    EXPECT_EQ(model->dictionaryEntries()[0].from, QStringLiteral("dachini"));
    EXPECT_EQ(model->dictionaryEntries()[0].to, QStringLiteral("dakini"));
    EXPECT_EQ(model->dictionaryEntries()[1].from, QStringLiteral("new york"));
    // Every change is written at once.
    EXPECT_EQ(DictionaryStore::load(AppPaths::dictionaryFile()), model->dictionaryEntries());

    // An unknown id removes nothing; a known one removes its entry from the list and the file.
    model->removeDictionaryEntry(QStringLiteral("not an id"));
    EXPECT_EQ(model->dictionaryEntries().size(), 2);
    // The id is passed without braces here and with them later in the transcript test, and both
    // forms find the entry.
    model->removeDictionaryEntry(model->dictionaryEntries()[0].id.toString(QUuid::WithoutBraces));
    ASSERT_EQ(model->dictionaryEntries().size(), 1);
    EXPECT_EQ(model->dictionaryEntries()[0].from, QStringLiteral("new york"));
    EXPECT_EQ(DictionaryStore::load(AppPaths::dictionaryFile()), model->dictionaryEntries());
    // No banner is shown after successful saves.
    EXPECT_FALSE(model->errorBanner().has_value());
}

TEST(AppModelDictionary, ChangesRewriteTheWholeTranscriptFromTheEngineText)
{
    ControllerHarness harness;
    // Stored before the model exists, so the model restores these three segments at construction.
    storeSegments({"the dachini said", "Dachini new", "york DACHINI2"});
    auto model = harness.makeModel();
    ASSERT_EQ(model->rawSegments().size(), 3);

    ASSERT_TRUE(model->addDictionaryEntry(QStringLiteral("dachini"), QStringLiteral("dakini")));
    ASSERT_TRUE(model->addDictionaryEntry(QStringLiteral("new york"), QStringLiteral("NYC")));
    // Whole words only, capitals kept; a source split by a segment break is not matched.
    const QString corrected = QStringLiteral("the dakini said\nDakini new\nyork DACHINI2");
    EXPECT_EQ(model->transcript(), corrected);
    // The raw segments stay as the engine wrote them; the transcript is derived from them again on
    // each change.
    EXPECT_EQ(model->rawSegments(),
              QStringList({"the dachini said", "Dachini new", "york DACHINI2"}));
    // The stored document follows shortly after.
    EXPECT_TRUE(waitUntil([] { return storedTranscript() == QStringLiteral(
                                          "the dakini said\nDakini new\nyork DACHINI2"); }));

    // Disabling the entry through an assignment, then removing it, brings the engine's words back.
    QList<DictionaryEntry> entries = model->dictionaryEntries();
    entries[0].isEnabled = false;
    model->setDictionaryEntries(entries);
    // With "dachini" disabled the text returns to the raw segments, since the "new york" entry
    // never matched.
    EXPECT_EQ(model->transcript(), QStringLiteral("the dachini said\nDachini new\nyork DACHINI2"));
    entries[0].isEnabled = true;
    model->setDictionaryEntries(entries);
    EXPECT_EQ(model->transcript(), corrected);
    model->removeDictionaryEntry(entries[0].id.toString());
    EXPECT_EQ(model->transcript(), QStringLiteral("the dachini said\nDachini new\nyork DACHINI2"));
    EXPECT_TRUE(waitUntil([] { return storedTranscript() == QStringLiteral(
                                          "the dachini said\nDachini new\nyork DACHINI2"); }));
}

TEST(AppModelDictionary, AFailedSaveShowsTheBannerAndKeepsTheChange)
{
    ControllerHarness harness;
    // The support folder cannot be created where a plain file stands.
    QDir().mkpath(QFileInfo(AppPaths::supportDirectory()).absolutePath());
    TestFiles::write(AppPaths::supportDirectory(), "not a folder");
    auto model = harness.makeModel();

    // The add still returns true: the entry is kept in memory even though the save failed.
    EXPECT_TRUE(model->addDictionaryEntry(QStringLiteral("ai"), QStringLiteral("AI")));
    ASSERT_TRUE(model->errorBanner().has_value());
    EXPECT_TRUE(model->errorBanner()->startsWith(QStringLiteral("Could not save the dictionary: ")))
        << model->errorBanner()->toStdString();
    // The banner carries some detail after its fixed prefix.
    EXPECT_GT(model->errorBanner()->size(), QStringLiteral("Could not save the dictionary: ").size());
    ASSERT_EQ(model->dictionaryEntries().size(), 1);
    // The failed save still applies the entry: "said ai" becomes "said AI".
    EXPECT_EQ(model->compiledDictionary().apply(QStringLiteral("said ai")), QStringLiteral("said AI"));
}

// A dictionary file that does not parse is named in the banner and left as it is; the first
// change keeps it aside, and the banner says where.
TEST(AppModelDictionary, AFileThatDoesNotParseIsNamedAndLeftUntilTheUserChanges)
{
    struct Case {
        const char* name;
        QByteArray file;
    };
    // One file is cut off mid-string; the other is well-formed JSON with a number where text is
    // expected.
    const Case cases[] = {
        {"truncated", "{\"version\": 1, \"entries\": [{\"from\": \"foo\", \"to\": \"b"},
        {"a number for text", "{\"version\": 1, \"entries\": [{\"from\": \"foo\", \"to\": 7}]}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerHarness harness;
        // A one-word transcript lets the later "foo" to "bar" entry turn it into exactly "bar".
        storeSegments({"foo"});
        TestFiles::write(AppPaths::dictionaryFile(), c.file);
        auto model = harness.makeModel();

        ASSERT_TRUE(model->errorBanner().has_value());
        EXPECT_TRUE(model->errorBanner()->startsWith("The dictionary " + AppPaths::dictionaryFile()
                                                     + " could not be read"))
            << model->errorBanner()->toStdString();
        EXPECT_TRUE(model->dictionaryEntries().isEmpty());
        EXPECT_EQ(TestFiles::read(AppPaths::dictionaryFile()), c.file);
        // While the user has changed nothing, no copy of any kind sits beside the unreadable file.
        EXPECT_TRUE(QDir(AppPaths::supportDirectory()).entryList({"dictionary.json.*"}).isEmpty());

        // Dismissing first means the banner checked after the add must be a new one that the add
        // produced.
        model->dismissErrorBanner();
        ASSERT_TRUE(model->addDictionaryEntry("foo", "bar"));
        // The first change keeps the unreadable file aside under an "invalid" name before the new
        // list is written.
        const QStringList kept = QDir(AppPaths::supportDirectory()).entryList({"dictionary.json.invalid-*"});
        ASSERT_EQ(kept.size(), 1);
        EXPECT_EQ(TestFiles::read(AppPaths::supportDirectory() + u'/' + kept.first()), c.file);
        ASSERT_TRUE(model->errorBanner().has_value());
        EXPECT_TRUE(model->errorBanner()->contains(AppPaths::supportDirectory() + u'/' + kept.first()))
            << model->errorBanner()->toStdString();
        EXPECT_EQ(model->transcript(), QStringLiteral("bar"));
    }
}
