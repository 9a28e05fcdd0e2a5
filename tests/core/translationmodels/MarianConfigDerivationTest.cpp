/*
 * Tests for MarianConfigDerivation, which builds a MarianConfig from a model's config.json and
 * vocab.json together with Facts naming its language tokens. The results are checked in three
 * ways: against the marian-config.json stored with each fixture direction, against hand-built JSON
 * for single fields and failures, and against the file writeInto leaves in a folder.
 */
#include "support/Fixtures.h"

#include "core/translation/ModelFile.h"
#include "core/translation/TranslationError.h"
#include "core/translationmodels/MarianConfigDerivation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using MarianConfigDerivation::Facts;
using MarianConfigDerivation::LanguageToken;

namespace {

// Reads one JSON file from a fixture direction's folder, for example translation/en-ko/vocab.json.
QJsonObject fixtureFile(const QString& direction, const QString& name)
{
    return ModelFile::readJsonObject(Fixtures::path(QStringLiteral("translation/%1/%2").arg(direction, name)));
}

} // namespace

// Every fixture direction's settings follow from its config.json and vocab.json; M2M100's
// language tokens come after the vocabulary, as the catalog entry says.
TEST(MarianConfigDerivation, ReproducesEveryFixtureDirection)
{
    // Empty Facts mean no language tokens. For en-ko the first token sets sourcePrefixTokenId and
    // the second sets forcedFirstTokenId, each given by its position after the vocabulary's
    // entries.
    const std::vector<std::pair<QString, Facts>> cases{
        {"en-es", {}}, {"en-it", {}}, {"en-ja", {}}, {"en-ro", {}}, {"roa-en", {}},
        {"en-ko", {LanguageToken{"__en__", 0}, LanguageToken{"__ko__", 1}}},
    };
    for (const auto& [direction, facts] : cases) {
        SCOPED_TRACE(direction.toStdString());
        const MarianConfig derived = MarianConfigDerivation::derive(
            fixtureFile(direction, "config.json"), fixtureFile(direction, "vocab.json"), facts);
        // The comparison covers the whole MarianConfig, so any field the derivation gets wrong
        // fails here.
        EXPECT_EQ(derived, MarianConfig::fromJson(fixtureFile(direction, "marian-config.json"), {}));
    }
}

TEST(MarianConfigDerivation, AMultiTargetTokenIsLookedUpAndBadInputIsNamed)
{
    // vocab_size 10 bounds every token id, and the eos, pad and decoder start ids all point into
    // the three-entry vocabulary below.
    const QJsonObject config{{"max_length", 512},       {"eos_token_id", 0},
                             {"pad_token_id", 9},       {"decoder_start_token_id", 9},
                             {"vocab_size", 10},        {"d_model", 16}};
    const QJsonObject vocabulary{{"</s>", 0}, {">>por<<", 5}, {"<pad>", 9}};
    const MarianConfig derived =
        MarianConfigDerivation::derive(config, vocabulary, {LanguageToken{">>por<<", {}}, {}});
    EXPECT_EQ(derived.sourcePrefixTokenId, 5);
    EXPECT_EQ(derived.maxLength, 512);
    EXPECT_FALSE(derived.forcedFirstTokenId);

    QJsonObject noLength = config;
    noLength.remove("max_length");
    // Without max_length, maxLength falls back to max_position_embeddings.
    noLength.insert("max_position_embeddings", 256);
    EXPECT_EQ(MarianConfigDerivation::derive(noLength, vocabulary, {}).maxLength, 256);

    QJsonObject noVocabSize = config;
    noVocabSize.remove("vocab_size");
    // The second case places __ko__ 7 past the 3 vocabulary entries, giving id 10, which is not
    // below vocab_size 10. Each description must name its cause: the unknown token, that size, or
    // the missing key.
    const std::vector<std::tuple<const char*, QJsonObject, Facts, QString>> failures{
        {"unknown token", config, Facts{LanguageToken{">>xyz<<", {}}, {}}, ">>xyz<<"},
        {"token past the vocabulary", config, Facts{{}, LanguageToken{"__ko__", 7}}, "10"},
        {"missing key", noVocabSize, Facts{}, "vocab_size"},
    };
    for (const auto& [name, upstream, facts, named] : failures) {
        SCOPED_TRACE(name);
        try {
            MarianConfigDerivation::derive(upstream, vocabulary, facts);
            // Reached only if derive returned; every case here must throw TranslationError.
            ADD_FAILURE() << "accepted";
        } catch (const TranslationError& error) {
            EXPECT_TRUE(error.description().contains(named)) << error.description().toStdString();
        }
    }
}

TEST(MarianConfigDerivation, WritesTheFileThatTheTranslatorReads)
{
    QTemporaryDir dir;
    for (const char* name : {"config.json", "vocab.json"})
        ASSERT_TRUE(QFile::copy(Fixtures::path(QStringLiteral("translation/en-ko/") + name),
                                dir.filePath(name)));
    // Derives a config from the two copied files and writes marian-config.json beside them, which
    // MarianConfig::load then reads back.
    MarianConfigDerivation::writeInto(dir.path(), {LanguageToken{"__en__", 0}, LanguageToken{"__ko__", 1}});
    EXPECT_EQ(MarianConfig::load(dir.filePath("marian-config.json")),
              MarianConfig::fromJson(fixtureFile("en-ko", "marian-config.json"), {}));
}
