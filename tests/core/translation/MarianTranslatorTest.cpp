/*
 * Tests MarianTranslator end to end on the small fixture models. It covers the reference sentences
 * of each direction, pivoting through English, trivial input, missing or broken files, weights
 * given as a torch checkpoint, keeping models until unload, the generation token budget, bounds on
 * settings and long lines. The constructor takes the models folder and a token budget. translate
 * returns a QCoro task that blockingWait runs to its result or rethrows as TranslationError. A
 * direction loaded by translate stays in memory until unload, so a test that edits files unloads
 * before the next call.
 */
#include "core/translation/MarianTranslator.h"
#include "core/translation/TranslationError.h"

#include "support/BlockingWait.h"
#include "ModelFolder.h"
#include "Reference.h"

#include <QDir>
#include <gtest/gtest.h>

using L = TranslationLanguage;

namespace {

// Every fixture direction, so isInstalled sees a complete set before files are removed one at a
// time.
const QStringList allFixtures{"en-es", "en-it", "en-ja", "en-ko", "en-ro", "roa-en"};

// Returns only the kind of the thrown error. A success is a test failure, and a placeholder kind
// is returned so that the caller's comparison fails as well.
TranslationError::Case failureOf(QCoro::Task<QString> task)
{
    try {
        TestSupport::blockingWait(std::move(task));
    } catch (const TranslationError& error) {
        return error.kind();
    }
    ADD_FAILURE() << "the translation succeeded";
    return TranslationError::Case::modelDownloadFailed;
}

} // namespace

TEST(MarianTranslator, EveryDirectionTranslatesItsReferenceSentences)
{
    // 128 is the token budget, which is enough for these sentences. The budget test below shows
    // what a small one does.
    MarianTranslator translator(Fixtures::path("translation"), 128);
    const QJsonObject directions = translationReference().value("directions").toObject();
    for (auto it = directions.begin(); it != directions.end(); ++it) {
        // Each reference key must name a MarianDirection, whose source and target give the
        // language pair.
        const auto direction = MarianDirection::fromRawValue(it.key());
        ASSERT_TRUE(direction);
        const QJsonObject entry = it.value().toObject();
        for (const QJsonValue& example : entry.value("cases").toArray()) {
            const QJsonObject c = example.toObject();
            EXPECT_EQ(TestSupport::blockingWait(translator.translate(c.value("input").toString(), direction->source(),
                                                 direction->target())),
                      c.value("text").toString())
                << it.key().toStdString();
        }
        // Two sentences come out as their two translations joined. The reference joins them
        // with a blank whatever the language; Japanese is written without one between
        // sentences, so there the translations follow each other directly.
        const QJsonObject multi = entry.value("multi_sentence").toObject();
        QStringList translations;
        for (const QJsonValue& sentence : multi.value("sentence_translations").toArray())
            translations << sentence.toString();
        ASSERT_EQ(translations.size(), 2) << it.key().toStdString();
        ASSERT_EQ(multi.value("joined").toString(), translations.join(u' ')) << it.key().toStdString();
        const QString joined = translations.join(direction->target() == L::japanese ? QString() : QStringLiteral(" "));
        // The input is padded with blanks and a newline to show that surrounding whitespace does
        // not reach the joined output.
        EXPECT_EQ(TestSupport::blockingWait(translator.translate("  " + multi.value("input").toString() + "\n",
                                             direction->source(), direction->target())),
                  joined)
            << it.key().toStdString();
    }
}

TEST(MarianTranslator, PivotsThroughEnglish)
{
    MarianTranslator translator(Fixtures::path("translation"), 128);
    // None of these pairs has a folder of its own. Each goes through roa-en into English and then
    // from English to the target.
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("tres siete.", L::spanish, L::italian)),
              QStringLiteral("tre sette."));
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("Șase șapte nouă.", L::romanian, L::korean)),
              QStringLiteral("육 칠 구."));
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("quatre deux. un.", L::french, L::japanese)),
              QStringLiteral("四二。一。"));
}

TEST(MarianTranslator, TrivialInputsNeedNoModel)
{
    // The folder does not exist, so only the first two calls succeed, because blank input and
    // same-language pairs need no model.
    MarianTranslator translator(QDir::tempPath() + "/no-such-marian-folder", 128);
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("  \n ", L::english, L::spanish)), QString());
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("  Hello there.\n", L::english, L::english)),
              QStringLiteral("Hello there."));
    EXPECT_EQ(failureOf(translator.translate("three", L::english, L::spanish)),
              TranslationError::Case::modelNotInstalled);
    EXPECT_THROW(TestSupport::blockingWait(translator.load()), TranslationError);
}

TEST(MarianTranslator, IncompleteOrBrokenFoldersFailAndAreRetried)
{
    ModelFolder folder(allFixtures);
    EXPECT_TRUE(MarianTranslator::isInstalled(folder.path()));
    for (const char* name : {"marian-config.json", "vocab.json", "source.spm", "config.json",
                             "model.safetensors"}) {
        folder.add("en-es");
        folder.remove("en-es", name);
        // With any one of these five files missing, the direction is not installed and translate
        // reports modelNotInstalled rather than a load failure.
        EXPECT_FALSE(MarianTranslator::isInstalled(MarianDirection::enToEs, folder.path())) << name;
        MarianTranslator translator(folder.path(), 128);
        EXPECT_EQ(failureOf(translator.translate("three", L::english, L::spanish)),
                  TranslationError::Case::modelNotInstalled) << name;
    }
    // A failed load caches nothing: once the file is mended the next call loads it.
    MarianTranslator translator(folder.path(), 128);
    TestSupport::blockingWait(translator.load());
    // The loop left en-es without its last file. The folder is restored and then vocab.json is
    // broken, so translate finds every file but cannot read one.
    folder.add("en-es");
    folder.write("en-es", "vocab.json", "{\"▁three\": [");
    EXPECT_EQ(failureOf(translator.translate("three", L::english, L::spanish)),
              TranslationError::Case::modelLoadFailed);
    folder.write("en-es", "model.safetensors", "garbage");
    folder.add("en-es");
    folder.write("en-es", "model.safetensors", "\x08\0\0\0\0\0\0\0{}      ");
    // After a restore, malformed weights give modelLoadFailed in the same way, and nothing from
    // the attempt is kept.
    EXPECT_EQ(failureOf(translator.translate("three", L::english, L::spanish)),
              TranslationError::Case::modelLoadFailed);
    folder.add("en-es");
    // After a final restore the same translator object translates, so none of the failed loads was
    // cached.
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("three", L::english, L::spanish)), QStringLiteral("tres"));
}

TEST(MarianTranslator, ADirectionWhoseWeightsAreATorchCheckpointTranslates)
{
    ModelFolder folder({"en-es"});
    folder.remove("en-es", "model.safetensors");
    // Without model.safetensors the direction is not installed, and pytorch_model.bin in its place
    // makes it installed again.
    EXPECT_FALSE(MarianTranslator::isInstalled(MarianDirection::enToEs, folder.path()));
    ASSERT_TRUE(QFile::copy(Fixtures::path("torch/en-es/pytorch_model.bin"),
                            folder.file("en-es", "pytorch_model.bin")));
    EXPECT_TRUE(MarianTranslator::isInstalled(MarianDirection::enToEs, folder.path()));
    MarianTranslator translator(folder.path(), 128);
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("three seven.", L::english, L::spanish)),
              QStringLiteral("tres siete."));
    // After translating, a Compiled/model.safetensors exists in the direction folder.
    EXPECT_TRUE(QFile::exists(folder.file("en-es", "Compiled/model.safetensors")));
}

TEST(MarianTranslator, ModelsStayLoadedUntilUnload)
{
    ModelFolder folder({"en-ja"});
    MarianTranslator translator(folder.path(), 128);
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("three seven.", L::english, L::japanese)),
              QStringLiteral("三七。"));
    QDir(folder.path() + "/en-ja").removeRecursively();
    // Deleting the folder does not stop this direction, because the model is still held in memory.
    // After unload the next call has to read from disk and finds nothing.
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("five", L::english, L::japanese)), QStringLiteral("五"));
    TestSupport::blockingWait(translator.unload());
    EXPECT_EQ(failureOf(translator.translate("five", L::english, L::japanese)),
              TranslationError::Case::modelNotInstalled);
}

TEST(MarianTranslator, GenerationStopsAtTheTokenBudget)
{
    MarianTranslator two(Fixtures::path("translation"), 2);
    // A budget of 2 stops generation after two tokens, here two words. A budget of 0 gives empty
    // text, not an error.
    EXPECT_EQ(TestSupport::blockingWait(two.translate("Zero nine eight seven.", L::english, L::spanish)),
              QStringLiteral("Cero nueve"));
    MarianTranslator none(Fixtures::path("translation"), 0);
    EXPECT_EQ(TestSupport::blockingWait(none.translate("Zero nine eight seven.", L::english, L::spanish)), QString());
}

TEST(MarianTranslator, ImplausibleSettingsFailCleanlyOrStayBounded)
{
    ModelFolder folder({"en-es"});
    MarianTranslator translator(folder.path(), 128);
    // A huge length limit reserves nothing beyond what generation can use.
    folder.editConfig("en-es", {{"max_length", 2000000000}});
    EXPECT_EQ(TestSupport::blockingWait(translator.translate("Zero nine eight seven.", L::english, L::spanish)),
              QStringLiteral("Cero nueve ocho siete."));
    // Unloads so that the next case loads the edited settings instead of reusing this model.
    TestSupport::blockingWait(translator.unload());

    // Ids beyond the network's vocabulary are refused when the model loads, not read out of
    // bounds.
    const std::pair<const char*, int> outOfRange[] = {
        {"eos_token_id", 5000}, {"decoder_start_token_id", -2}, {"forced_first_token_id", 109}};
    // Each value lies outside ids 0 to 108. forced_first_token_id 109 equals the vocabulary size
    // of 109. Unloading after each case makes the next edit be read.
    for (const auto& [key, value] : outOfRange) {
        folder.add("en-es");
        folder.editConfig("en-es", {{key, value}});
        EXPECT_EQ(failureOf(translator.translate("three", L::english, L::spanish)),
                  TranslationError::Case::modelLoadFailed) << key;
        TestSupport::blockingWait(translator.unload());
    }
    folder.add("en-es");
    // A vocabulary id of 7000, beyond the 109-entry vocabulary, is refused in the same way.
    folder.write("en-es", "vocab.json", R"({"</s>": 0, "▁three": 7000})");
    EXPECT_EQ(failureOf(translator.translate("three", L::english, L::spanish)),
              TranslationError::Case::modelLoadFailed);
}

// A line longer than a model takes, with no sentence end, is translated in pieces and in full
// instead of being cut at the model's length: every digit word gives about one word. The length is
// lowered to what the tiny fixture models translate reliably.
TEST(MarianTranslator, LongLinesAreTranslatedWhole)
{
    ModelFolder folder({"en-es", "en-it", "en-ko"});
    for (const char* direction : {"en-es", "en-it", "en-ko"})
        folder.editConfig(direction, {{"max_length", 12}});
    MarianTranslator translator(folder.path(), 128);
    const std::tuple<QString, L, L> cases[] = {
        {"one two three four five six seven eight nine zero ", L::english, L::spanish},
        {"one two three, four five six, seven eight nine zero ", L::english, L::italian},
        {"one two three four five six seven eight nine zero ", L::english, L::korean},
    };
    for (const auto& [words, source, target] : cases) {
        // Fifty copies of ten words give 500 words on one line with no sentence end, so the bounds
        // below are 425 and 575 words.
        const QString line = words.repeated(50).trimmed();
        const qsizetype count = line.split(QLatin1Char(' ')).size();
        const QString translation = TestSupport::blockingWait(translator.translate(line, source, target));
        const qsizetype translated = translation.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        EXPECT_GE(translated, count * 85 / 100) << translation.toStdString();
        EXPECT_LE(translated, count * 115 / 100) << translation.toStdString();
    }
}
