/*
 * Tests DictionaryStore, which encodes entries as a pretty-printed JSON document with sorted keys
 * and a version field. It decodes either such a document or a bare array of entries, and it reads
 * and writes the dictionary file in the support folder given by AppPaths. decoded throws
 * invalidFormat for any malformed input instead of keeping the valid entries, while load returns
 * an empty list for a missing or unreadable file and leaves the file in place. save moves an
 * unreadable existing file aside before writing. TemporaryHome redirects the folders for tests
 * that touch AppPaths.
 */
#include "core/dictionary/DictionaryStore.h"
#include "core/dictionary/DictionaryStoreError.h"
#include "core/support/AppPaths.h"
#include "support/TemporaryHome.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(DictionaryStore, WritesSortedPrettyDocumentAndReadsItBack)
{
    const QList<DictionaryEntry> entries{
        DictionaryEntry("dachini", "dakini", true,
                        QUuid::fromString(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"))),
        DictionaryEntry("um", "", false),
    };
    const QByteArray bytes = DictionaryStore::encoded(entries);
    // Keys come out sorted (from, id, isEnabled, to) with four-space indentation, and the id is
    // written upper-case without braces; comparison stops before "to" so only this fixed prefix is
    // checked.
    EXPECT_EQ(bytes.left(bytes.indexOf("\"to\"")),
              QByteArray("{\n    \"entries\": [\n        {\n"
                         "            \"from\": \"dachini\",\n"
                         "            \"id\": \"0F8FAD5B-D9CB-469F-A165-70867728950E\",\n"
                         "            \"isEnabled\": true,\n            "));
    EXPECT_TRUE(bytes.trimmed().endsWith("],\n    \"version\": 1\n}"));
    // Decoding the encoded bytes must give back equal entries, ids and enabled flags included.
    EXPECT_EQ(DictionaryStore::decoded(bytes), entries);
}

TEST(DictionaryStore, DecodesDocumentsAndBareArrays)
{
    // In a bare array a missing or null id or isEnabled defaults to a fresh id and true, and
    // unknown keys such as "note" are ignored.
    const auto bare = DictionaryStore::decoded(R"([{"from": "a", "to": "b"}, {"from": "c", "to": "d", "id": null, "isEnabled": null, "note": 1}])");
    ASSERT_EQ(bare.size(), 2);
    EXPECT_TRUE(bare[0].isEnabled && bare[1].isEnabled);
    EXPECT_FALSE(bare[0].id.isNull());
    EXPECT_NE(bare[0].id, bare[1].id);
    EXPECT_EQ(bare[1].from, QStringLiteral("c"));

    // A version other than 1 and extra top-level keys are accepted, and a lower-case id parses to
    // the same UUID as its upper-case form.
    const auto document = DictionaryStore::decoded(
        R"({"version": 7, "extra": true, "entries": [{"from": "x", "to": "y", "isEnabled": false,
            "id": "0f8fad5b-d9cb-469f-a165-70867728950e"}]})");
    ASSERT_EQ(document.size(), 1);
    EXPECT_FALSE(document[0].isEnabled);
    EXPECT_EQ(document[0].id, QUuid::fromString(QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E")));
    EXPECT_TRUE(DictionaryStore::decoded(R"({"version": 1, "entries": []})").isEmpty());
}

TEST(DictionaryStore, RejectsMalformedFilesAsAWhole)
{
    // Every case must throw invalidFormat with the same message: one bad entry rejects the whole
    // file, the version must be present and whole, and ids in braces, non-JSON text and a bare
    // scalar are all refused.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"no version", R"({"entries": [{"from": "a", "to": "b"}]})"},
        {"fractional version", R"({"version": 1.5, "entries": []})"},
        {"entry without to", R"({"version": 1, "entries": [{"from": "a", "to": "b"}, {"from": "c"}]})"},
        {"id not a uuid", R"([{"from": "a", "to": "b", "id": "12"}])"},
        {"id in braces", R"([{"from": "a", "to": "b", "id": "{0f8fad5b-d9cb-469f-a165-70867728950e}"}])"},
        {"isEnabled not a bool", R"([{"from": "a", "to": "b", "isEnabled": "yes"}])"},
        {"from not a string", R"([{"from": 3, "to": "b"}])"},
        {"entry not an object", R"([["a", "b"]])"},
        {"not JSON", "from=a"},
        {"scalar", "1"},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            DictionaryStore::decoded(bytes);
            ADD_FAILURE() << name << " was accepted";
        } catch (const DictionaryStoreError& error) {
            EXPECT_EQ(error.errorCase(), DictionaryStoreError::invalidFormat) << name;
            EXPECT_EQ(error.description(),
                      QStringLiteral("The file is not a valid Orvane dictionary (expected a JSON "
                                     "document or an array of entries)."));
        }
    }
}

TEST(DictionaryStore, LoadNeverFailsAndLeavesABadFileAlone)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("dictionary.json"));
    // A file that does not exist loads as an empty list without throwing.
    EXPECT_TRUE(DictionaryStore::load(file).isEmpty());
    TestFiles::write(file, "{\"version\": 1, \"entries\": [");
    EXPECT_TRUE(DictionaryStore::load(file).isEmpty());
    // Loading truncated JSON returns empty and must not rewrite or remove the file's bytes.
    EXPECT_EQ(TestFiles::read(file), QByteArray("{\"version\": 1, \"entries\": ["));
    // Unlike load, importEntries reports a missing file by throwing.
    EXPECT_THROW(DictionaryStore::importEntries(dir.filePath(QStringLiteral("missing.json"))),
                 DictionaryStoreError);
}

TEST(DictionaryStore, SavesIntoTheSupportFolderAndReportsUnwritablePlaces)
{
    TemporaryHome home;
    const QList<DictionaryEntry> entries{DictionaryEntry("a", "b")};
    DictionaryStore::save(entries);
    // fileURL names the same file that save wrote, AppPaths::dictionaryFile().
    EXPECT_EQ(DictionaryStore::fileURL(), AppPaths::dictionaryFile());
    EXPECT_EQ(DictionaryStore::load(AppPaths::dictionaryFile()), entries);

    // A regular file where the folder should be.
    const QString blocker = home.path() + QStringLiteral("/blocker");
    TestFiles::write(blocker, "keep");
    try {
        // The target's parent path is a regular file, so no folder can be made there and the write
        // must fail with writeFailed.
        DictionaryStore::write(entries, blocker + QStringLiteral("/dictionary.json"));
        ADD_FAILURE() << "write into a file succeeded";
    } catch (const DictionaryStoreError& error) {
        EXPECT_EQ(error.errorCase(), DictionaryStoreError::writeFailed);
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("Could not write"))) << error.what();
    }
    // The blocking file keeps its bytes, and the dictionary saved earlier still loads unchanged.
    EXPECT_EQ(TestFiles::read(blocker), QByteArray("keep"));
    // The earlier file is untouched by the failed write.
    EXPECT_EQ(DictionaryStore::load(AppPaths::dictionaryFile()), entries);
}

TEST(DictionaryStore, SaveKeepsAnUnreadableDictionaryAside)
{
    TemporaryHome home;
    AppPaths::ensureDirectories();
    const QString file = AppPaths::dictionaryFile();
    const QByteArray damaged = "{\"version\": 1, \"entries\": [{\"from\": \"dachini\", \"to\": \"dakini\"},";
    TestFiles::write(file, damaged);
    // Confirms the damaged bytes really are unreadable before save runs.
    ASSERT_TRUE(DictionaryStore::load(file).isEmpty());

    const QList<DictionaryEntry> entries{DictionaryEntry("a", "b")};
    DictionaryStore::save(entries);
    EXPECT_EQ(DictionaryStore::load(file), entries);
    const QStringList kept = QDir(AppPaths::supportDirectory())
                                 .entryList({QStringLiteral("dictionary.json.invalid-*")});
    // save writes the new entries and keeps exactly one copy of the damaged bytes under a
    // "dictionary.json.invalid-" name.
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(TestFiles::read(AppPaths::supportDirectory() + u'/' + kept.first()), damaged);

    // A readable dictionary is simply replaced.
    DictionaryStore::save({});
    // Saving over a readable dictionary makes no further copy, so the count stays at 1.
    EXPECT_EQ(QDir(AppPaths::supportDirectory()).entryList({QStringLiteral("dictionary.json.invalid-*")}).size(), 1);
    EXPECT_TRUE(DictionaryStore::load(file).isEmpty());
}
