/*
 * Tests MarianTokenizer, which turns source text into model ids and generated ids back into text.
 * It is checked against reference ids and texts from translationReference, and for how it cuts
 * input to the config's max_length, how it skips ids it cannot show and how it reports broken
 * files. Constructing a tokenizer reads the direction folder, so the tests write altered copies
 * through ModelFolder and construct a new tokenizer after each edit.
 */
#include "core/translation/MarianTokenizer.h"
#include "core/translation/TranslationError.h"

#include "ModelFolder.h"
#include "Reference.h"

#include <gtest/gtest.h>

namespace {

QString fixture(const QString& direction)
{
    return Fixtures::path(QStringLiteral("translation/") + direction);
}

// Returns the error that the constructor throws. A tokenizer that loads counts as a test failure,
// and a placeholder error is returned.
TranslationError loadError(const QString& folder)
{
    try {
        MarianTokenizer tokenizer(folder);
    } catch (const TranslationError& error) {
        return error;
    }
    ADD_FAILURE() << "the tokenizer loaded " << folder.toStdString();
    return TranslationError::modelNotInstalled();
}

} // namespace

TEST(MarianTokenizer, EncodesAndDecodesLikeTheReference)
{
    const QJsonObject reference = translationReference();
    const QJsonObject directions = reference.value("directions").toObject();
    for (auto it = directions.begin(); it != directions.end(); ++it) {
        // One tokenizer per reference direction. encodeSource must reproduce source_ids, and
        // decodeTarget must turn generated_ids into the reference text.
        const MarianTokenizer tokenizer(fixture(it.key()));
        for (const QJsonValue& example : it.value().toObject().value("cases").toArray()) {
            const QJsonObject c = example.toObject();
            EXPECT_EQ(tokenizer.encodeSource(c.value("input").toString()), idsOf(c.value("source_ids")))
                << it.key().toStdString() << " " << c.value("input").toString().toStdString();
            EXPECT_EQ(tokenizer.decodeTarget(idsOf(c.value("generated_ids"))), c.value("text").toString());
        }
    }
    // 71 pieces and eos are cut to 63 pieces and eos.
    const QJsonObject truncation = reference.value("truncation").toObject();
    const MarianTokenizer enEs(fixture("en-es"));
    const std::vector<int> truncated = enEs.encodeSource(truncation.value("input").toString());
    EXPECT_EQ(truncated, idsOf(truncation.value("source_ids")));
    // The 64 ids are 63 pieces plus eos.
    EXPECT_EQ(truncated.size(), 64u);
}

TEST(MarianTokenizer, LengthLimitKeepsTheEndAndThePrefix)
{
    ModelFolder folder({"en-es", "en-ko"});
    const QString five = QStringLiteral("one two three four five"); // 5, 6, 7, 8, 3
    folder.editConfig("en-es", {{"max_length", 4}});
    EXPECT_EQ(MarianTokenizer(folder.path() + "/en-es").encodeSource(five),
              (std::vector<int>{5, 6, 7, 0}));
    folder.editConfig("en-es", {{"max_length", 1}});
    // Limits of 1 and 0 both still give the first piece and eos, and empty text gives eos alone.
    EXPECT_EQ(MarianTokenizer(folder.path() + "/en-es").encodeSource(five),
              (std::vector<int>{5, 0}));
    folder.editConfig("en-es", {{"max_length", 0}});
    EXPECT_EQ(MarianTokenizer(folder.path() + "/en-es").encodeSource(five),
              (std::vector<int>{5, 0}));
    EXPECT_EQ(MarianTokenizer(folder.path() + "/en-es").encodeSource(QString()),
              (std::vector<int>{0}));

    folder.editConfig("en-ko", {{"max_length", 4}});
    const MarianTokenizer enKo(folder.path() + "/en-ko");
    const std::vector<int> ids = enKo.encodeSource(five);
    ASSERT_EQ(ids.size(), 4u);
    // en-ko starts with prefix id 85, which also counts toward the limit of 4, leaving two pieces
    // between it and eos 2.
    EXPECT_EQ(ids.front(), 85);
    EXPECT_EQ(ids.back(), 2);
    EXPECT_EQ(enKo.encodeSource(QString()), (std::vector<int>{85, 2}));
    // The settings encode with the keys they were read from.
    EXPECT_EQ(MarianConfig::fromJson(enKo.config().toJson(), QString()), enKo.config());
}

TEST(MarianTokenizer, DecodingSkipsSpecialAndUnknownIds)
{
    const MarianTokenizer tokenizer(fixture("en-es"));
    // Ids of "▁Tres", "▁siete", "." with eos, pad, unk and ids the vocabulary lacks around them.
    EXPECT_EQ(tokenizer.decodeTarget({108, 80, 1, 72, 2, 0, 5000, -3}), QStringLiteral("Tres siete."));
    // No ids decode to empty text.
    EXPECT_EQ(tokenizer.decodeTarget({}), QString());
    // en-ko's language tokens have no piece and vanish.
    EXPECT_EQ(MarianTokenizer(fixture("en-ko")).decodeTarget({86, 70, 69, 52}), QStringLiteral("삼 칠."));
}

TEST(MarianTokenizer, MissingOrBrokenFilesFailClearly)
{
    ModelFolder folder({"en-es"});
    const QString path = folder.path() + "/en-es";

    // The tokenizer is checked before anything else is read.
    folder.write("en-es", "marian-config.json", "{broken");
    folder.remove("en-es", "source.spm");
    EXPECT_EQ(loadError(path).kind(), TranslationError::Case::tokenizerMissing);
    // Each case below also calls add before writing, so it starts from the fixture's files with
    // exactly one file replaced.
    folder.add("en-es");

    // Each entry gives the file to overwrite, its new content and a part of the expected
    // description. A quoted max_length and a negative or non-number vocabulary id are refused
    // rather than converted.
    const std::tuple<const char*, QByteArray, const char*> broken[] = {
        {"marian-config.json", "{broken", "marian-config.json is not valid JSON"},
        {"marian-config.json", "[64]", "marian-config.json does not hold an object"},
        {"marian-config.json", R"({"max_length": 64})", "\"eos_token_id\" is missing"},
        {"marian-config.json",
         R"({"max_length": "64", "eos_token_id": 0, "pad_token_id": 1, "decoder_start_token_id": 1,
             "vocab_size": 9, "d_model": 8})",
         "\"max_length\" is not an integer"},
        {"vocab.json", "", "vocab.json is not valid JSON"},
        {"vocab.json", R"({"▁one": "five"})", "vocab.json: the id of \"▁one\""},
        {"vocab.json", R"({"▁one": -4})", "vocab.json: the id of \"▁one\""},
        {"source.spm", "not a sentencepiece model", "source.spm:"},
    };
    for (const auto& [name, content, message] : broken) {
        folder.add("en-es");
        folder.write("en-es", name, content);
        const TranslationError error = loadError(path);
        EXPECT_EQ(error.kind(), TranslationError::Case::modelLoadFailed) << name;
        EXPECT_TRUE(error.description().contains(QString::fromUtf8(message)))
            << error.description().toStdString();
    }
}
