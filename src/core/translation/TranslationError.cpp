/*
 * Builds the translation subsystem's errors: each factory pairs a case with its payload, and the
 * private constructor turns both into the user-facing description kept by the DescribedError base.
 * The case and the raw payload stay readable afterwards through kind() and payload(). pairName
 * gives the text that unsupportedPair expects as its payload.
 */
#include "core/translation/TranslationError.h"

namespace {

// Every case returns its own sentence. The message cases append the payload, while the
// modelNotInstalled and tokenizerMissing cases ignore it. For example, a payload of "Romanian →
// English" for unsupportedPair reads "Apple Translation does not support Romanian → English.
// Choose the local translation models."
QString describe(TranslationError::Case kind, const QString& payload)
{
    switch (kind) {
    case TranslationError::Case::modelDownloadFailed:
        return QStringLiteral("Could not download the translation model: ") + payload;
    case TranslationError::Case::modelLoadFailed:
        return QStringLiteral("Could not load the translation model: ") + payload;
    case TranslationError::Case::inferenceFailed:
        return QStringLiteral("Translation failed: ") + payload;
    case TranslationError::Case::unsupportedPair:
        return QStringLiteral("Apple Translation does not support ") + payload
            + QStringLiteral(". Choose the local translation models.");
    case TranslationError::Case::appleTranslationFailed:
        return QStringLiteral("Apple Translation failed: ") + payload;
    case TranslationError::Case::modelNotInstalled:
        return QStringLiteral("The Marian translation models are not installed.");
    case TranslationError::Case::tokenizerMissing:
        return QStringLiteral("The translation tokenizer is missing.");
    }
    // Reached only for a value outside the enumeration; the bare payload then serves as the
    // description.
    return payload;
}

} // namespace

// The base is initialised before the members, so describe() reads payload before payload_ moves
// from it.
TranslationError::TranslationError(Case kind, QString payload)
    : DescribedError(describe(kind, payload))
    , kind_(kind)
    , payload_(std::move(payload))
{
}

TranslationError TranslationError::modelDownloadFailed(const QString& text)
{
    return {Case::modelDownloadFailed, text};
}

TranslationError TranslationError::modelLoadFailed(const QString& text)
{
    return {Case::modelLoadFailed, text};
}

TranslationError TranslationError::inferenceFailed(const QString& text)
{
    return {Case::inferenceFailed, text};
}

TranslationError TranslationError::unsupportedPair(const QString& pairName)
{
    return {Case::unsupportedPair, pairName};
}

TranslationError TranslationError::appleTranslationFailed(const QString& text)
{
    return {Case::appleTranslationFailed, text};
}

TranslationError TranslationError::modelNotInstalled()
{
    // The empty payload is what payload() returns for this case.
    return {Case::modelNotInstalled, QString()};
}

TranslationError TranslationError::tokenizerMissing()
{
    return {Case::tokenizerMissing, QString()};
}

QString TranslationError::pairName(TranslationLanguage source, TranslationLanguage target)
{
    return source.displayName() + QStringLiteral(" → ") + target.displayName();
}
