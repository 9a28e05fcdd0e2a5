/*
 * Tests that TranscriptStore saves a TranscriptSnapshot as compact JSON, reads it back, and leaves
 * the file on disk untouched when a read or a write fails. save encodes the snapshot and returns a
 * SaveResult. load and read both decode, and read also returns a problem text, which stays empty
 * for a missing file. Each test gets a fresh temporary folder from the fixture, and the target
 * path sits two folders deep, so save must create the parent folders itself.
 */
#include "core/transcript/TranscriptStore.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Fills each field: version 1, two raw segments, their joined transcript, a translation, a target
// code, a detected language code and a save time with milliseconds. One segment holds non-ASCII
// text and a slash, so the byte checks below can see how each is written.
TranscriptSnapshot sample()
{
    return TranscriptSnapshot{
        1,
        {QStringLiteral("hello there"), QStringLiteral("über/unter")},
        QStringLiteral("hello there\nüber/unter"),
        QStringLiteral("hola"),
        QStringLiteral("es"),
        QStringLiteral("en"),
        QDateTime(QDate(2026, 3, 7), QTime(14, 5, 9, 250), QTimeZone::utc()),
    };
}

// Builds exactly count words of "w". Each word is followed by a blank, except every seventh, which
// is followed by a newline, so wordCount sees both kinds of separator. For example, words(8) gives
// "w w w w w w w\nw ".
QString words(int count)
{
    QString text;
    text.reserve(count * 2);
    for (int i = 0; i < count; ++i) text += (i % 7 == 6) ? QStringLiteral("w\n") : QStringLiteral("w ");
    return text;
}

class TranscriptStoreTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Members initialise in declaration order, so dir exists before filePath is called on it. The
    // two folders in the path do not exist yet.
    QString file = dir.filePath(QStringLiteral("nested/folder/transcript.json"));
};

} // namespace

TEST_F(TranscriptStoreTest, SavesCompactDocumentAndReadsItBack)
{
    ASSERT_EQ(TranscriptStore::save(sample(), file), TranscriptStore::SaveResult::saved);
    const QByteArray bytes = TestFiles::read(file);
    // Compact output has no line breaks and no blank after a key's colon. The start check below
    // shows "/" written as "\/" while "ü" is kept as it is.
    EXPECT_FALSE(bytes.contains('\n'));
    EXPECT_FALSE(bytes.contains(": "));
    EXPECT_TRUE(bytes.startsWith(R"({"version":1,"rawSegments":["hello there","über\/unter"])"))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\"detectedLanguage\":\"en\""));

    // 2026-03-07 14:05:09.25 UTC in seconds since 2001-01-01 UTC.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_DOUBLE_EQ(object.value(QLatin1String("savedAt")).toDouble(), 794585109.25);

    const auto loaded = TranscriptStore::load(file);
    ASSERT_TRUE(loaded);
    // Equality covers every field, including the milliseconds of the save time.
    EXPECT_EQ(*loaded, sample());
}

// Times are an addition: a document written without them reads the same and is written back
// byte for byte; one with them keeps them; times that are damaged cost only the times.
TEST_F(TranscriptStoreTest, SegmentTimesAreKeptWhereKnownAndNeverCostTheDocument)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    const QByteArray earlier = TranscriptStore::encoded(sample());
    EXPECT_FALSE(earlier.contains("segmentTimes"));
    const auto old = TranscriptStore::decoded(earlier);
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->segmentTimes.isEmpty());
    EXPECT_EQ(TranscriptStore::encoded(*old), earlier);

    TranscriptSnapshot timed = sample();
    // The first segment has a two-number span and a clock time. The second is nullopt. A list may
    // therefore mix known and unknown entries, and both must survive a save and load.
    timed.segmentTimes = {SegmentTime{{1.25, 3.5}, QDateTime(QDate(2026, 3, 7), QTime(14, 0, 1, 125), QTimeZone::utc())},
                          std::nullopt};
    ASSERT_EQ(TranscriptStore::save(timed, file), TranscriptStore::SaveResult::saved);
    const auto loaded = TranscriptStore::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, timed);
    // Here every entry has a span but no clock time, which checks that the inner optional
    // round-trips on its own.
    timed.segmentTimes = {SegmentTime{{0, 2}, std::nullopt}, SegmentTime{{2.5, 4}, std::nullopt}};
    ASSERT_EQ(TranscriptStore::save(timed, file), TranscriptStore::SaveResult::saved);
    EXPECT_EQ(TranscriptStore::load(file)->segmentTimes, timed.segmentTimes);

    QJsonObject document = QJsonDocument::fromJson(TranscriptStore::encoded(timed)).object();
    // The damaged forms are a list holding only null, a string in place of the list, and a list
    // whose entry has a text start followed by a null. Each one empties segmentTimes while the
    // other fields still decode.
    for (const QJsonValue damaged : {QJsonValue(QJsonArray{QJsonValue::Null}), QJsonValue("soon"),
                                     QJsonValue(QJsonArray{QJsonObject{{"start", "x"}}, QJsonValue::Null})}) {
        document["segmentTimes"] = damaged;
        // toJson here writes the indented form, so decoded is also shown to accept JSON that is
        // not compact.
        const auto read = TranscriptStore::decoded(QJsonDocument(document).toJson());
        ASSERT_TRUE(read) << "the document is still read";
        EXPECT_EQ(read->rawSegments, timed.rawSegments);
        EXPECT_TRUE(read->segmentTimes.isEmpty());
    }
}

TEST_F(TranscriptStoreTest, DetectedLanguageIsOptional)
{
    TranscriptSnapshot snapshot = sample();
    // With the optional reset, save omits the key instead of writing null.
    snapshot.detectedLanguage.reset();
    ASSERT_EQ(TranscriptStore::save(snapshot, file), TranscriptStore::SaveResult::saved);
    EXPECT_FALSE(TestFiles::read(file).contains("detectedLanguage"));
    const auto loaded = TranscriptStore::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->detectedLanguage);
}

TEST_F(TranscriptStoreTest, LoadAcceptsForeignKeyOrderUnknownKeysAndNullLanguage)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Key order differs from what save writes, there is an unknown nested object, rawSegments is
    // empty and the language is null, and all of this is accepted. savedAt counts seconds from the
    // reference point in the expectation below, so 0.5 lands 500 ms after it.
    TestFiles::write(file, R"({ "savedAt": 0.5, "target": "off", "translation": "", "transcript": "a/b",
        "rawSegments": [], "version": 1, "detectedLanguage": null, "extra": {"x": 1} })");
    const auto loaded = TranscriptStore::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->transcript, QStringLiteral("a/b"));
    EXPECT_TRUE(loaded->rawSegments.isEmpty());
    EXPECT_FALSE(loaded->detectedLanguage);
    EXPECT_EQ(loaded->savedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
}

TEST_F(TranscriptStoreTest, RejectsBadDocumentsSaysWhyAndLeavesThemInPlace)
{
    // A body that is valid except for version and savedAt. Most cases below add, omit or alter one
    // part of it, so each rejection has one cause.
    const char* valid = R"("rawSegments":["a"],"transcript":"a","translation":"","target":"off")";
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"newer version", QByteArray("{\"version\":2,") + valid + ",\"savedAt\":1}"},
        {"missing savedAt", QByteArray("{\"version\":1,") + valid + "}"},
        {"savedAt as string", QByteArray("{\"version\":1,") + valid + ",\"savedAt\":\"now\"}"},
        {"missing version", QByteArray("{") + valid + ",\"savedAt\":1}"},
        {"segment not a string",
         R"({"version":1,"rawSegments":[1],"transcript":"a","translation":"","target":"off","savedAt":1})"},
        {"language not a string", QByteArray("{\"version\":1,") + valid
                                      + ",\"detectedLanguage\":3,\"savedAt\":1}"},
        {"truncated", QByteArray("{\"version\":1,") + valid},
        {"invalid UTF-8", QByteArray("{\"version\":1,\"rawSegments\":[\"\xff\xfe\"],"
                                     "\"transcript\":\"\xc3\",\"translation\":\"\",\"target\":\"off\","
                                     "\"savedAt\":1}")},
        {"not an object", "[1,2]"},
        {"empty", ""},
    };
    QDir().mkpath(QFileInfo(file).absolutePath());
    // After every rejected read the bytes are compared with what was written, showing that read
    // leaves a bad document exactly where and as it was.
    for (const auto& [name, bytes] : cases) {
        TestFiles::write(file, bytes);
        const TranscriptStore::Reading reading = TranscriptStore::read(file);
        EXPECT_FALSE(reading.snapshot) << name;
        EXPECT_FALSE(reading.problem.isEmpty()) << name;
        EXPECT_EQ(TestFiles::read(file), bytes) << name;
    }
}

TEST_F(TranscriptStoreTest, MissingFileLoadsNothingAndIsNoProblem)
{
    const TranscriptStore::Reading reading = TranscriptStore::read(file);
    EXPECT_FALSE(reading.snapshot);
    // An absent file is not an error: no snapshot and an empty problem text, unlike the damaged
    // files above.
    EXPECT_TRUE(reading.problem.isEmpty());
    TranscriptStore::remove(file); // no error for a missing file
}

TEST_F(TranscriptStoreTest, OversizedFileIsReportedAndLeftInPlace)
{
    ASSERT_EQ(TranscriptStore::save(sample(), file), TranscriptStore::SaveResult::saved);
    const qint64 size = QFileInfo(file).size();
    // The second argument is a byte limit. A file exactly at the limit loads; with a limit one
    // byte smaller the file is reported as a problem and is not shrunk or removed.
    EXPECT_TRUE(TranscriptStore::load(file, size));
    EXPECT_FALSE(TranscriptStore::read(file, size - 1).problem.isEmpty());
    EXPECT_EQ(QFileInfo(file).size(), size);

    // The default limit: one byte over 10 MiB.
    TestFiles::write(file, QByteArray(TranscriptStore::maxBytes + 1, ' '));
    const TranscriptStore::Reading reading = TranscriptStore::read(file);
    EXPECT_FALSE(reading.snapshot);
    EXPECT_EQ(reading.problem, QStringLiteral("it is larger than 10 MB"));
    EXPECT_EQ(QFileInfo(file).size(), TranscriptStore::maxBytes + 1);
}

TEST_F(TranscriptStoreTest, OverLimitSaveKeepsTheLastGoodDocument)
{
    TranscriptSnapshot snapshot = sample();
    snapshot.transcript = words(60000);
    snapshot.translation = words(40000);
    // 60000 transcript words plus 40000 translation words make 100000 in all, and this still
    // saves. The next step adds one word.
    ASSERT_EQ(TranscriptStore::save(snapshot, file), TranscriptStore::SaveResult::saved);
    const QByteArray good = TestFiles::read(file);

    // Words count transcript and translation together.
    snapshot.translation = words(40001);
    EXPECT_EQ(TranscriptStore::save(snapshot, file), TranscriptStore::SaveResult::overLimit);
    // An overLimit save leaves the previous document byte for byte.
    EXPECT_EQ(TestFiles::read(file), good);

    TranscriptSnapshot big = sample();
    big.transcript = QString(2000, QLatin1Char('x'));
    // The third argument is a size limit. The 2000 characters form a single word, so it is the
    // size and not the word count that refuses this save.
    EXPECT_EQ(TranscriptStore::save(big, file, 1000), TranscriptStore::SaveResult::overLimit);
    EXPECT_EQ(TestFiles::read(file), good);

    EXPECT_EQ(TranscriptStore::wordCount(QStringLiteral("a\nb")), 2);
    // Runs of blanks, tabs and newlines count as one separator, and leading or trailing whitespace
    // adds no word, so this text gives 3.
    EXPECT_EQ(TranscriptStore::wordCount(QStringLiteral("  a\t\tb \n\n c ")), 3);
    EXPECT_EQ(TranscriptStore::wordCount(QString()), 0);
}

TEST_F(TranscriptStoreTest, UnwritableLocationKeepsTheExistingFile)
{
    // A regular file where the folder should be: the folder cannot be created.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    TestFiles::write(blocker, "not a folder");
    EXPECT_EQ(TranscriptStore::save(sample(), blocker + QStringLiteral("/transcript.json")),
              TranscriptStore::SaveResult::failed);
    // The failed save leaves the file that blocks the folder with its content unchanged.
    EXPECT_EQ(TestFiles::read(blocker), QByteArray("not a folder"));

    // A folder in place of the file: the atomic write fails and nothing is replaced.
    const QString occupied = dir.filePath(QStringLiteral("occupied"));
    QDir().mkpath(occupied + QStringLiteral("/inside"));
    EXPECT_EQ(TranscriptStore::save(sample(), occupied), TranscriptStore::SaveResult::failed);
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/inside")).isDir());
}
