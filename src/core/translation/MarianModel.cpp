/*
 * Loads one translation direction from its folder and checks that its tokenizer files agree with
 * its network before returning them together. load builds the tokenizer first, so a missing
 * source.spm or broken JSON fails before any network file is checked. It then requires config.json
 * plus one weights file, constructs the network and runs checkTokens on the pair. Loader errors
 * and memory exhaustion from the network are rethrown as modelLoadFailed.
 */
#include "core/translation/MarianModel.h"

#include "core/translation/TranslationError.h"
#include "inference/common/ModelLoadError.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <tuple>

namespace {

// The settings and vocabulary must fit the network: an id the network lacks fails every
// translation, and ids without a piece turn output into nothing.
void checkTokens(const MarianTokenizer& tokenizer, const MarianNetwork& network)
{
    const MarianConfig& config = tokenizer.config();
    const std::int64_t vocab = network.vocabSize();
    const auto fail = [](const QString& problem) { throw TranslationError::modelLoadFailed(problem); };
    // Each row pairs a setting of marian-config.json with the network's own value, and the two
    // must be equal: a vocab_size of 58101 against a network vocabulary of 58100 stops the load.
    const std::tuple<const char*, int, std::int64_t> sizes[] = {
        {"vocab_size", config.vocabSize, vocab}, {"d_model", config.dModel, network.config().modelSize}};
    for (const auto& [key, value, size] : sizes) {
        if (value != size)
            fail(QStringLiteral("marian-config.json: \"%1\" is %2, the model's is %3 (config.json)")
                     .arg(QLatin1String(key)).arg(value).arg(size));
    }
    // One special-id setting; an unset id is skipped, and a set one must lie in the range 0 to
    // vocab minus one.
    struct Token {
        const char* key;
        std::optional<int> id;
        bool inVocabulary; // a piece of vocab.json, not a token added after it
    };
    // The prefix and forced first ids are only range-checked, as they may be tokens added after
    // vocab.json; the other three must also have a piece.
    const Token tokens[] = {
        {"eos_token_id", config.eosTokenId, true},
        {"pad_token_id", config.padTokenId, true},
        {"decoder_start_token_id", config.decoderStartTokenId, true},
        {"source_prefix_token_id", config.sourcePrefixTokenId, false},
        {"forced_first_token_id", config.forcedFirstTokenId, false},
    };
    for (const Token& token : tokens) {
        if (!token.id) continue;
        if (*token.id < 0 || *token.id >= vocab)
            fail(QStringLiteral("marian-config.json: \"%1\" %2 lies outside the model's vocabulary of %3")
                     .arg(QLatin1String(token.key)).arg(*token.id).arg(vocab));
        if (token.inVocabulary && !tokenizer.hasPiece(*token.id))
            fail(QStringLiteral("vocab.json has no piece for %1 %2 of marian-config.json")
                     .arg(QLatin1String(token.key)).arg(*token.id));
    }
    // The vocabulary file must not reach past the network: with a vocab of 100 and a highest file
    // id of 100, idEnd is 101 and the message names id 100.
    if (tokenizer.idEnd() > vocab)
        fail(QStringLiteral("vocab.json holds id %1, beyond the model's vocabulary of %2")
                 .arg(tokenizer.idEnd() - 1).arg(vocab));
    // Marian's vocab.json covers the whole vocabulary; M2M100 adds its language tokens after it.
    const bool marian = network.config().family == MarianNetworkConfig::Family::marian;
    // For the marian family every network id needs a piece; otherwise only ids below the
    // vocabulary file's own end are checked, leaving room for tokens appended after it.
    const int covered = marian ? int(vocab) : tokenizer.idEnd();
    QStringList missing;
    int missingCount = 0;
    // Counts every gap but names only the first ten, so a badly broken file still gives a short
    // message ending in ", ...".
    for (int id = 0; id < covered; ++id) {
        if (tokenizer.hasPiece(id)) continue;
        if (++missingCount <= 10) missing << QString::number(id);
    }
    if (missingCount > 0)
        fail(QStringLiteral("vocab.json has no piece for %1 of the ids 0 to %2 (%3%4)")
                 .arg(missingCount).arg(covered - 1).arg(missing.join(QStringLiteral(", ")))
                 .arg(missingCount > 10 ? QStringLiteral(", ...") : QString()));
}

} // namespace

std::unique_ptr<MarianModel> MarianModel::load(const QString& directory)
{
    MarianTokenizer tokenizer(directory);
    const QDir folder(directory);
    // Checked after the tokenizer, so a folder without source.spm reports tokenizerMissing rather
    // than modelNotInstalled; either weights format is accepted.
    if (!QFile::exists(folder.filePath(QStringLiteral("config.json")))
        || (!QFile::exists(folder.filePath(QStringLiteral("model.safetensors")))
            && !QFile::exists(folder.filePath(QStringLiteral("pytorch_model.bin")))))
        throw TranslationError::modelNotInstalled();
    try {
        // The path is passed in the file system's 8-bit encoding, which is what QFile::encodeName
        // produces.
        auto network = std::make_unique<MarianNetwork>(QFile::encodeName(directory).toStdString());
        checkTokens(tokenizer, *network);
        // checkTokens runs before anything is moved, so a failed check leaves no model behind.
        return std::make_unique<MarianModel>(MarianModel{std::move(tokenizer), std::move(network)});
    } catch (const ModelLoadError& error) {
        throw TranslationError::modelLoadFailed(QString::fromStdString(error.what()));
    } catch (const std::bad_alloc&) {
        throw TranslationError::modelLoadFailed(QStringLiteral("not enough memory for ")
                                                + folder.dirName());
    }
}
