/*
 * Tests that MarianModel::load refuses a direction folder whose vocabulary or settings do not
 * match the network's weights. It throws TranslationError of kind modelLoadFailed, with a payload
 * naming the mismatch. Each case copies a fixture direction into a fresh ModelFolder, may replace
 * vocab.json and edit the config, and then loads the direction.
 */
#include "core/translation/MarianModel.h"
#include "core/translation/TranslationError.h"

#include "ModelFolder.h"

#include <QJsonDocument>
#include <gtest/gtest.h>

namespace {

// vocab.json of a fixture direction without the given pieces.
QByteArray vocabWithout(const QString& direction, const QStringList& pieces)
{
    // Reads the fixture's own file rather than a copy, so the pieces are always removed from an
    // untouched vocabulary.
    QFile in(Fixtures::path(QStringLiteral("translation/") + direction + QStringLiteral("/vocab.json")));
    in.open(QIODevice::ReadOnly);
    QJsonObject vocab = QJsonDocument::fromJson(in.readAll()).object();
    for (const QString& piece : pieces) vocab.remove(piece);
    return QJsonDocument(vocab).toJson();
}

} // namespace

// Settings and a vocabulary that do not fit the network are refused at load, naming what is
// missing, instead of translating into nothing.
TEST(MarianModel, VocabularyAndSettingsMustFitTheNetwork)
{
    struct Case {
        QString direction;
        QByteArray vocab; // empty: the fixture's
        QJsonObject settings;
        QString message;
    };
    const Case cases[] = {
        {"en-es", vocabWithout("en-es", {"▁three", "▁seven"}), {},
         "vocab.json has no piece for 2 of the ids 0 to 108 (7, 12)"},
        {"en-es", vocabWithout("en-es", {"<pad>"}), {}, "vocab.json has no piece for pad_token_id 108"},
        {"en-ko", vocabWithout("en-ko", {"</s>"}), {}, "vocab.json has no piece for eos_token_id 2"},
        {"en-ko", vocabWithout("en-ko", {"▁five"}), {}, "vocab.json has no piece for 1 of the ids 0 to 84 (38)"},
        {"en-ko", {}, {{"forced_first_token_id", 87}},
         "\"forced_first_token_id\" 87 lies outside the model's vocabulary of 87"},
        {"en-es", R"({"</s>": 0, "<pad>": 108, "▁three": 7000})", {},
         "vocab.json holds id 7000, beyond the model's vocabulary of 109"},
        {"en-es", {}, {{"vocab_size", 110}}, "\"vocab_size\" is 110, the model's is 109"},
        {"en-es", {}, {{"d_model", 64}}, "\"d_model\" is 64, the model's is 32"},
    };
    for (const Case& c : cases) {
        ModelFolder folder({c.direction});
        if (!c.vocab.isEmpty()) folder.write(c.direction, "vocab.json", c.vocab);
        folder.editConfig(c.direction, c.settings);
        // Stays "no error" if load does not throw, so the contains check below fails and prints
        // that text.
        QString message = QStringLiteral("no error");
        try {
            MarianModel::load(folder.path() + QLatin1Char('/') + c.direction);
        } catch (const TranslationError& error) {
            EXPECT_EQ(error.kind(), TranslationError::Case::modelLoadFailed);
            message = error.payload();
        }
        EXPECT_TRUE(message.contains(c.message)) << message.toStdString();
    }
    // M2M100's language tokens follow its vocab.json; the fixture loads as it is.
    EXPECT_NO_THROW(MarianModel::load(Fixtures::path("translation/en-ko")));
}
