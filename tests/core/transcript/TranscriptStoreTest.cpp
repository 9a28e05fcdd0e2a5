#include "core/transcript/TranscriptStore.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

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

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
    QString file = dir.filePath(QStringLiteral("nested/folder/transcript.json"));
};

} // namespace

TEST_F(TranscriptStoreTest, SavesCompactDocumentAndReadsItBack)
{
    ASSERT_TRUE(TranscriptStore::save(sample(), file));
    const QByteArray bytes = readFile(file);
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
    EXPECT_EQ(*loaded, sample());
}

TEST_F(TranscriptStoreTest, DetectedLanguageIsOptional)
{
    TranscriptSnapshot snapshot = sample();
    snapshot.detectedLanguage.reset();
    ASSERT_TRUE(TranscriptStore::save(snapshot, file));
    EXPECT_FALSE(readFile(file).contains("detectedLanguage"));
    const auto loaded = TranscriptStore::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_FALSE(loaded->detectedLanguage);
}

TEST_F(TranscriptStoreTest, LoadAcceptsForeignKeyOrderUnknownKeysAndNullLanguage)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFile(file, R"({ "savedAt": 0.5, "target": "off", "translation": "", "transcript": "a/b",
        "rawSegments": [], "version": 1, "detectedLanguage": null, "extra": {"x": 1} })");
    const auto loaded = TranscriptStore::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->transcript, QStringLiteral("a/b"));
    EXPECT_TRUE(loaded->rawSegments.isEmpty());
    EXPECT_FALSE(loaded->detectedLanguage);
    EXPECT_EQ(loaded->savedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
}

TEST_F(TranscriptStoreTest, RejectsBadDocumentsAndLeavesThemInPlace)
{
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
        {"not an object", "[1,2]"},
        {"empty", ""},
    };
    QDir().mkpath(QFileInfo(file).absolutePath());
    for (const auto& [name, bytes] : cases) {
        writeFile(file, bytes);
        EXPECT_FALSE(TranscriptStore::load(file)) << name;
        EXPECT_EQ(readFile(file), bytes) << name;
    }
}

TEST_F(TranscriptStoreTest, MissingFileLoadsNothing)
{
    EXPECT_FALSE(TranscriptStore::load(file));
    TranscriptStore::remove(file); // no error for a missing file
}

TEST_F(TranscriptStoreTest, OversizedFileIsDeletedOnLoad)
{
    ASSERT_TRUE(TranscriptStore::save(sample(), file));
    const qint64 size = QFileInfo(file).size();
    EXPECT_TRUE(TranscriptStore::load(file, size));
    EXPECT_FALSE(TranscriptStore::load(file, size - 1));
    EXPECT_FALSE(QFile::exists(file));

    // The default limit: one byte over 10 MiB.
    QDir().mkpath(QFileInfo(file).absolutePath());
    writeFile(file, QByteArray(TranscriptStore::maxBytes + 1, ' '));
    EXPECT_FALSE(TranscriptStore::load(file));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(TranscriptStoreTest, WordLimitCountsTranscriptAndTranslationTogether)
{
    TranscriptSnapshot snapshot = sample();
    snapshot.transcript = words(60000);
    snapshot.translation = words(40000);
    ASSERT_TRUE(TranscriptStore::save(snapshot, file));

    snapshot.translation = words(40001);
    EXPECT_FALSE(TranscriptStore::save(snapshot, file));
    EXPECT_FALSE(QFile::exists(file)) << "the stale document must not survive";

    EXPECT_EQ(TranscriptStore::wordCount(QStringLiteral("a\nb")), 2);
    EXPECT_EQ(TranscriptStore::wordCount(QStringLiteral("  a\t\tb \n\n c ")), 3);
    EXPECT_EQ(TranscriptStore::wordCount(QString()), 0);
}

TEST_F(TranscriptStoreTest, ByteLimitDeletesTheOlderFile)
{
    ASSERT_TRUE(TranscriptStore::save(sample(), file));
    TranscriptSnapshot big = sample();
    big.transcript = QString(2000, QLatin1Char('x'));
    EXPECT_FALSE(TranscriptStore::save(big, file, 1000));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(TranscriptStoreTest, UnwritableLocationKeepsTheExistingFile)
{
    // A regular file where the folder should be: the folder cannot be created.
    const QString blocker = dir.filePath(QStringLiteral("blocker"));
    writeFile(blocker, "not a folder");
    EXPECT_FALSE(TranscriptStore::save(sample(), blocker + QStringLiteral("/transcript.json")));
    EXPECT_EQ(readFile(blocker), QByteArray("not a folder"));

    // A folder in place of the file: the atomic write fails and nothing is replaced.
    const QString occupied = dir.filePath(QStringLiteral("occupied"));
    QDir().mkpath(occupied + QStringLiteral("/inside"));
    EXPECT_FALSE(TranscriptStore::save(sample(), occupied));
    EXPECT_TRUE(QFileInfo(occupied + QStringLiteral("/inside")).isDir());
}
