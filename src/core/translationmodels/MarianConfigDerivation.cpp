/*
 * Builds a MarianConfig from an upstream config.json object, a vocab.json object and the catalog's
 * language tokens, and can write the result as marian-config.json. derive reads each number
 * through integer, which accepts only whole numbers from 0 to 2e9. It resolves each language token
 * to an id, either by looking it up in the vocabulary or by counting past the vocabulary's end,
 * and checks both ids against vocab_size. writeInto reads both files from a folder, derives, and
 * writes atomically. Every failure is raised as TranslationError::modelLoadFailed through fail.
 */
#include "core/translationmodels/MarianConfigDerivation.h"

#include "core/support/AtomicFile.h"
#include "core/translation/ModelFile.h"
#include "core/translation/TranslationError.h"

#include <QDir>
#include <QJsonDocument>

#include <cmath>

namespace MarianConfigDerivation {

namespace {

[[noreturn]] void fail(const QString& text)
{
    throw TranslationError::modelLoadFailed(text);
}

int integer(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing or non-number value becomes NaN, and NaN never equals its floor, so it is rejected
    // along with fractions: 512 passes, while 512.5 and -1 fail.
    const double number = value.toDouble(std::nan(""));
    // The 2e9 ceiling keeps the int conversion below the int maximum of about 2.147e9.
    if (!value.isDouble() || number != std::floor(number) || number < 0 || number > 2e9)
        fail(QStringLiteral("config.json: \"%1\" is missing or not a whole number").arg(key));
    return int(number);
}

int tokenId(const LanguageToken& token, const QJsonObject& vocabulary)
{
    // An offset token is numbered past the vocabulary's entries: with 128000 keys and
    // afterVocabulary 3, the id is 128003. The range check in derive then needs vocab_size to
    // count these added tokens.
    if (token.afterVocabulary) return int(vocabulary.size()) + *token.afterVocabulary;
    const QJsonValue id = vocabulary.value(token.token);
    if (!id.isDouble()) fail(QStringLiteral("vocab.json has no token %1").arg(token.token));
    return id.toInt();
}

} // namespace

std::optional<LanguageToken> LanguageToken::fromJson(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    // A token field that is absent or not a string becomes an empty string; afterVocabulary is set
    // only when it is a number.
    LanguageToken token{object.value(QLatin1String("token")).toString(), std::nullopt};
    const QJsonValue after = object.value(QLatin1String("afterVocabulary"));
    if (after.isDouble()) token.afterVocabulary = after.toInt();
    return token;
}

MarianConfig derive(const QJsonObject& upstreamConfig, const QJsonObject& vocabulary,
                    const Facts& facts)
{
    MarianConfig config;
    // Generation settings live in config.json in these repositories; the position table bounds
    // the length where a file gives none.
    config.maxLength = upstreamConfig.value(QLatin1String("max_length")).isDouble()
        ? integer(upstreamConfig, "max_length")
        : integer(upstreamConfig, "max_position_embeddings");
    config.eosTokenId = integer(upstreamConfig, "eos_token_id");
    config.padTokenId = integer(upstreamConfig, "pad_token_id");
    config.decoderStartTokenId = integer(upstreamConfig, "decoder_start_token_id");
    config.vocabSize = integer(upstreamConfig, "vocab_size");
    config.dModel = integer(upstreamConfig, "d_model");
    if (facts.sourcePrefix) config.sourcePrefixTokenId = tokenId(*facts.sourcePrefix, vocabulary);
    if (facts.forcedFirst) config.forcedFirstTokenId = tokenId(*facts.forcedFirst, vocabulary);
    // Each optional id is checked the same way and skipped when absent; a present id must lie in
    // [0, vocabSize).
    for (const std::optional<int>& id : {config.sourcePrefixTokenId, config.forcedFirstTokenId}) {
        if (id && (*id < 0 || *id >= config.vocabSize))
            fail(QStringLiteral("language token id %1 lies outside the vocabulary of %2")
                     .arg(*id)
                     .arg(config.vocabSize));
    }
    return config;
}

void writeInto(const QString& folder, const Facts& facts)
{
    const QDir dir(folder);
    const MarianConfig config =
        derive(ModelFile::readJsonObject(dir.filePath(QStringLiteral("config.json"))),
               ModelFile::readJsonObject(dir.filePath(QStringLiteral("vocab.json"))), facts);
    const QString target = dir.filePath(QStringLiteral("marian-config.json"));
    // A returned text means the write failed; it is reported the same way as a bad input file.
    if (const std::optional<QString> failure =
            AtomicFile::write(target, QJsonDocument(config.toJson()).toJson()))
        fail(QStringLiteral("marian-config.json could not be written: %1").arg(*failure));
}

} // namespace MarianConfigDerivation
