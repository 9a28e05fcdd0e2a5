/*
 * Tests for MarianModelCatalog: the built-in list of directions with its sizes, licences, pinned
 * upstream sources and language tokens; the grouping by target language; the override file named
 * by an environment variable; and the parser's rejection of malformed entries. catalogJson wraps
 * model entries in the catalog's top-level object with a host. enJa is a complete entry that the
 * parse cases alter one field at a time. Tests that need the built-in list take a
 * ScopedEnvironment guard and then clear the variable, so no override is in effect while they read
 * the catalog.
 */
#include "support/ScopedEnvironment.h"
#include "core/translation/MarianConfig.h"
#include "core/translationmodels/MarianModelCatalog.h"

#include <QFile>
#include <QTemporaryDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Builds the catalog text by plain concatenation, so models is inserted as raw JSON text.
QByteArray catalogJson(const QByteArray& models, const QByteArray& host = "http://127.0.0.1:9/")
{
    return "{\"host\": \"" + host + "\", \"models\": [" + models + "]}";
}

// An entry with a single archive digest and no files list; its download URL ends in model.zip.
const QByteArray enJa = R"({"direction": "en-ja", "repo": "mirror/en-ja", "revision": "0123456789abcdef0123456789abcdef01234567",
    "sha256": "E521972385367BC80F05112D914C4F5D948A11E34151992AF6C875B60CC6B552", "byteSize": 757627,
    "license": "Apache-2.0", "pairTitle": "English → Japanese"})";

} // namespace

TEST(MarianModelCatalog, BuiltInListHasTheTwelveDirections)
{
    const ScopedEnvironment builtIn("ORVANE_MARIAN_CATALOG");
    qunsetenv("ORVANE_MARIAN_CATALOG");
    const QList<MarianModelArtifact> models = MarianModelCatalog::models();
    ASSERT_EQ(models.size(), 12);
    QStringList directions;
    for (const MarianModelArtifact& artifact : models) {
        directions << artifact.direction.rawValue();
        EXPECT_TRUE(artifact.isPublished());
        // Looking an artifact up by its direction must give back the same entry as the list holds.
        EXPECT_EQ(MarianModelCatalog::artifact(artifact.direction), artifact);
        // Upstream repositories, each pinned to a commit or to a pull request and its commit.
        ASSERT_TRUE(artifact.source) << artifact.repo.toStdString();
        EXPECT_EQ(artifact.source->repo, artifact.repo);
        // A source either names a full 40-character commit as its revision, or pins a ref and
        // gives a commit prefix to check against.
        EXPECT_TRUE(artifact.source->revision.size() == 40 || !artifact.source->commitPrefix.isEmpty());
        QStringList files;
        for (const ModelSourceFile& file : artifact.source->files) files << file.path;
        EXPECT_TRUE(files.contains("config.json") && files.contains("vocab.json")) << files.join(' ').toStdString();
        // Weights may come in either file format.
        EXPECT_TRUE(files.contains("model.safetensors") || files.contains("pytorch_model.bin"));
    }
    EXPECT_EQ(directions, (QStringList{"en-ro", "roa-en", "en-es", "en-it", "en-fr", "en-pt",
                                       "en-ja", "ja-en", "en-ko", "ko-en", "en-zh", "zh-en"}));
    EXPECT_EQ(MarianModelCatalog::totalByteSize(), 5567000000);

    const auto enKo = MarianModelCatalog::artifact(MarianDirection::enToKo);
    ASSERT_TRUE(enKo);
    EXPECT_EQ(enKo->repo, QStringLiteral("facebook/m2m100_418M"));
    EXPECT_EQ(enKo->byteSize, 1946000000);
    EXPECT_EQ(enKo->license, QStringLiteral("MIT"));
    EXPECT_EQ(enKo->pairTitle, QStringLiteral("English → Korean (M2M100)"));
    // Sizes are shown in megabytes of 1000000 bytes: 1946000000 becomes 1,946 MB, en-es shows 315
    // MB, and en-ja's 757627 bytes round to 0.8 MB.
    EXPECT_EQ(enKo->formattedSize(), QStringLiteral("1,946 MB"));
    // The language tokens marian-config.json is derived with. M2M100's follow the 128 004
    // entries of its vocab.json in the model's language order (af, am, ..., en 18th, ..., ko
    // 48th, counting from 0): __en__ is 128022 and __ko__ 128052.
    using Token = MarianConfigDerivation::LanguageToken;
    QByteArray vocabularyJson = "{";
    for (int id = 0; id < 128004; ++id) vocabularyJson += (id ? ",\"" : "\"") + QByteArray::number(id) + "\":" + QByteArray::number(id);
    const QJsonObject m2m100Vocabulary = QJsonDocument::fromJson(vocabularyJson + "}").object();
    ASSERT_EQ(m2m100Vocabulary.size(), 128004);
    const QJsonObject m2m100Config{{"d_model", 1024}, {"vocab_size", 128112}, {"max_length", 200},
                                   {"eos_token_id", 2}, {"pad_token_id", 1}, {"decoder_start_token_id", 2}};
    // derive adds each token's position to the vocabulary's 128004 entries: 128004 + 18 = 128022
    // and 128004 + 48 = 128052, both below vocab_size 128112.
    const MarianConfig enKoConfig = MarianConfigDerivation::derive(m2m100Config, m2m100Vocabulary, enKo->languageTokens);
    EXPECT_EQ(enKoConfig.sourcePrefixTokenId, 128022);
    EXPECT_EQ(enKoConfig.forcedFirstTokenId, 128052);
    // Tokens given without a position are looked up in the vocabulary instead.
    EXPECT_EQ(MarianModelCatalog::artifact(MarianDirection::enToZh)->languageTokens.sourcePrefix,
              (Token{">>cmn_Hans<<", std::nullopt}));
    EXPECT_EQ(MarianModelCatalog::artifact(MarianDirection::enToPt)->languageTokens.sourcePrefix,
              (Token{">>por<<", std::nullopt}));
    // en-es needs no language tokens at all.
    EXPECT_EQ(MarianModelCatalog::artifact(MarianDirection::enToEs)->languageTokens,
              MarianConfigDerivation::Facts{});
    EXPECT_EQ(MarianModelCatalog::artifact(MarianDirection::roaToEn)->pairTitle,
              QStringLiteral("Romanian / Spanish / Italian / French / Portuguese → English"));
    EXPECT_EQ(MarianModelCatalog::artifact(MarianDirection::zhToEn)->license, QStringLiteral("CC BY 4.0"));
    const auto enEs = MarianModelCatalog::artifact(MarianDirection::enToEs);
    EXPECT_EQ(enEs->formattedSize(), QStringLiteral("315 MB"));
    EXPECT_EQ(enEs->source->revision, QStringLiteral("fdaddf76f50fcc1583ba42f95965862a7ab30f97"));
    EXPECT_EQ(enEs->source->files.last(),
              (ModelSourceFile{"model.safetensors", "b3ecbf954573c2fd95d05d3ad4618baf961793db0da07c2add2e8a3a6cd78d0b"}));
    const auto enIt = MarianModelCatalog::artifact(MarianDirection::enToIt);
    // The ref refs/pr/1 is percent-encoded into a single URL path segment, with each slash written
    // as %2F.
    EXPECT_EQ(enIt->source->urlRevision(), QStringLiteral("refs%2Fpr%2F1"));
    // accepts checks a reported commit against the prefix: a 40-character commit that starts with
    // 4106a03 passes, and one that does not start with it fails.
    EXPECT_TRUE(enIt->source->accepts(QStringLiteral("4106a03") + QString(33, u'0')));
    EXPECT_FALSE(enIt->source->accepts(QString(40, u'0')));
}

TEST(MarianModelCatalog, GroupsByTargetLanguageName)
{
    const ScopedEnvironment builtIn("ORVANE_MARIAN_CATALOG");
    qunsetenv("ORVANE_MARIAN_CATALOG");
    // Groups are ordered by the target language's display name, so groups[0] is Chinese
    // (Simplified) with its single model.
    const QList<MarianLanguageGroup> groups = MarianModelCatalog::groupedByTargetLanguage();
    QStringList names;
    for (const MarianLanguageGroup& group : groups) names << group.language.displayName();
    EXPECT_EQ(names, (QStringList{"Chinese (Simplified)", "English", "French", "Italian", "Japanese",
                                  "Korean", "Portuguese", "Romanian", "Spanish"}));
    ASSERT_EQ(groups.size(), 9);
    EXPECT_EQ(groups[0].models.size(), 1);
    EXPECT_EQ(groups[1].id(), QStringLiteral("english"));
    QStringList english;
    for (const MarianModelArtifact& artifact : groups[1].models) english << artifact.direction.rawValue();
    // The English group's order differs from the built-in list's, which starts with roa-en.
    EXPECT_EQ(english, (QStringList{"zh-en", "ja-en", "ko-en", "roa-en"}));
}

TEST(MarianModelCatalog, OverrideFileAndHostReplaceTheBuiltInOnes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("catalog.json"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The override names its own host, which the download URL is built from.
    file.write(catalogJson(enJa, "https://mirror.example/models"));
    file.close();

    ScopedEnvironment catalog("ORVANE_MARIAN_CATALOG", QFile::encodeName(path));
    const auto models = MarianModelCatalog::models();
    ASSERT_EQ(models.size(), 1);
    EXPECT_TRUE(models[0].isPublished());
    EXPECT_EQ(models[0].formattedSize(), QStringLiteral("0.8 MB"));
    // The URL joins the host, repo, resolve, revision and model.zip with slashes.
    EXPECT_EQ(models[0].downloadURL().toString(),
              QStringLiteral("https://mirror.example/models/mirror/en-ja/resolve/"
                             "0123456789abcdef0123456789abcdef01234567/model.zip"));
    // While an override is in effect only its entries exist, so the built-in en-es is gone.
    EXPECT_FALSE(MarianModelCatalog::artifact(MarianDirection::enToEs));
    {
        // While set, the host variable takes precedence over the override's host, even for an
        // artifact read before the variable was set.
        ScopedEnvironment host("ORVANE_MODEL_HOST", "http://127.0.0.1:8080");
        EXPECT_EQ(models[0].downloadURL().toString(),
                  QStringLiteral("http://127.0.0.1:8080/mirror/en-ja/resolve/"
                                 "0123456789abcdef0123456789abcdef01234567/model.zip"));
    }

    // An unreadable or broken override is ignored rather than leaving no models at all.
    file.open(QIODevice::WriteOnly);
    // models reads the override again on each call, so the broken file is seen at once.
    file.write("{ not json");
    file.close();
    EXPECT_EQ(MarianModelCatalog::models().size(), 12);
}

TEST(MarianModelCatalog, ParseRejectsBadEntries)
{
    // Each case changes one field of enJa: a direction outside the known set, a shortened digest,
    // a fractional or negative size, a revision with a path part, or the licence stored under a
    // different key.
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"unknown direction", QByteArray(enJa).replace("\"en-ja\"", "\"en-xx\"")},
        {"short digest", QByteArray(enJa).replace("E5219723", "E52")},
        {"fractional size", QByteArray(enJa).replace("757627", "757627.5")},
        {"negative size", QByteArray(enJa).replace("757627", "-1")},
        {"revision with a path", QByteArray(enJa).replace("\"0123456789", "\"../0123456789")},
        {"missing licence", QByteArray(enJa).replace("\"license\"", "\"licence\"")},
    };
    // An upstream entry pins a commit and lists its files instead of carrying a digest.
    const QByteArray upstream = R"({"direction": "en-ja", "repo": "Helsinki-NLP/opus-tatoeba-en-ja",
        "revision": "a7e44deda5890b4ce5327b9a05779af72fcc8e6a", "files": [{"path": "config.json"},
        {"path": "model.safetensors"}], "byteSize": 158000000, "license": "Apache-2.0", "pairTitle": "x"})";
    // A branch name fails whether it is given as the revision or as a ref, even with a commit
    // prefix. An empty revision, a ref without a prefix, a file path leading out of the folder and
    // an empty files list fail too.
    const std::vector<std::pair<const char*, QByteArray>> upstreamCases{
        {"branch", QByteArray(upstream).replace("a7e44deda5890b4ce5327b9a05779af72fcc8e6a", "main")},
        {"empty revision", QByteArray(upstream).replace("a7e44deda5890b4ce5327b9a05779af72fcc8e6a", "")},
        {"ref without a commit prefix", QByteArray(upstream).replace("\"revision\": \"a7e44deda5890b4ce5327b9a05779af72fcc8e6a\"", "\"ref\": \"refs/pr/2\"")},
        {"branch as ref", QByteArray(upstream).replace("\"revision\": \"a7e44deda5890b4ce5327b9a05779af72fcc8e6a\"", "\"ref\": \"main\", \"commitPrefix\": \"4489996\"")},
        {"file in a folder", QByteArray(upstream).replace("\"config.json\"", "\"../config.json\"")},
        {"no files", QByteArray(upstream).replace("{\"path\": \"config.json\"},\n        {\"path\": \"model.safetensors\"}", "")},
    };
    // Any rejection surfaces as std::runtime_error or a type derived from it.
    for (const auto& [name, model] : cases)
        EXPECT_THROW(MarianModelCatalog::parse(catalogJson(model)), std::runtime_error) << name;
    for (const auto& [name, model] : upstreamCases)
        EXPECT_THROW(MarianModelCatalog::parse(catalogJson(model)), std::runtime_error) << name;
    const QList<MarianModelArtifact> parsed = MarianModelCatalog::parse(catalogJson(upstream));
    ASSERT_EQ(parsed.size(), 1);
    ASSERT_TRUE(parsed.first().source);
    EXPECT_EQ(parsed.first().source->files.size(), 2);
    // A top-level array instead of an object is rejected as well.
    EXPECT_THROW(MarianModelCatalog::parse("[]"), std::runtime_error);
    // The unaltered enJa entry still parses, so each failure above comes from its one change.
    EXPECT_EQ(MarianModelCatalog::parse(catalogJson(enJa)).size(), 1);
}
