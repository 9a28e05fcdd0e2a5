/*
 * Reads and writes a model folder's integer settings. fromJson requires six keys and takes two
 * more if present, throwing a load error that names the file and the first bad key. toJson writes
 * the optional keys only when set, so fromJson of toJson gives an equal config.
 */
#include "core/translation/MarianConfig.h"

#include "core/translation/ModelFile.h"
#include "core/translation/TranslationError.h"

#include <QFileInfo>
#include <QJsonValue>

#include <cmath>

namespace {

std::optional<int> integer(const QJsonObject& object, const char* key, const QString& path,
                           bool required)
{
    const QJsonValue value = object.value(QLatin1String(key));
    // A missing required key is reported as missing, but a null required key falls through and is
    // reported as not an integer.
    if (value.isUndefined() || (value.isNull() && !required)) {
        if (!required) return std::nullopt;
        throw TranslationError::modelLoadFailed(QFileInfo(path).fileName()
                                                + QStringLiteral(": \"%1\" is missing").arg(key));
    }
    // A non-number becomes NaN, but the isDouble test already rejects it first.
    const double number = value.toDouble(std::nan(""));
    // The 2e9 bound keeps the cast to int within range; fractions such as 1.5 are refused rather
    // than truncated.
    if (!value.isDouble() || number != std::floor(number) || std::fabs(number) > 2e9)
        throw TranslationError::modelLoadFailed(
            QFileInfo(path).fileName() + QStringLiteral(": \"%1\" is not an integer").arg(key));
    return int(number);
}

} // namespace

MarianConfig MarianConfig::load(const QString& path)
{
    return fromJson(ModelFile::readJsonObject(path), path);
}

MarianConfig MarianConfig::fromJson(const QJsonObject& object, const QString& path)
{
    MarianConfig config;
    // Keys are checked in this order, so the first bad one is the one named in the error.
    config.maxLength = *integer(object, "max_length", path, true);
    config.eosTokenId = *integer(object, "eos_token_id", path, true);
    config.padTokenId = *integer(object, "pad_token_id", path, true);
    config.decoderStartTokenId = *integer(object, "decoder_start_token_id", path, true);
    config.vocabSize = *integer(object, "vocab_size", path, true);
    config.dModel = *integer(object, "d_model", path, true);
    config.sourcePrefixTokenId = integer(object, "source_prefix_token_id", path, false);
    config.forcedFirstTokenId = integer(object, "forced_first_token_id", path, false);
    return config;
}

QJsonObject MarianConfig::toJson() const
{
    QJsonObject object{
        {"max_length", maxLength},
        {"eos_token_id", eosTokenId},
        {"pad_token_id", padTokenId},
        {"decoder_start_token_id", decoderStartTokenId},
        {"vocab_size", vocabSize},
        {"d_model", dModel},
    };
    if (sourcePrefixTokenId) object.insert("source_prefix_token_id", *sourcePrefixTokenId);
    if (forcedFirstTokenId) object.insert("forced_first_token_id", *forcedFirstTokenId);
    return object;
}
