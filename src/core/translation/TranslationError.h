#pragma once

#include "core/support/DescribedError.h"
#include "core/translation/TranslationLanguage.h"

#include <QString>

// The error of the whole translation subsystem; each case carries its user-facing description.
class TranslationError : public DescribedError {
public:
    enum class Case {
        modelDownloadFailed,
        modelLoadFailed,
        inferenceFailed,
        unsupportedPair,
        appleTranslationFailed,
        modelNotInstalled,
        tokenizerMissing,
    };

    // One factory per case, named after it: throw TranslationError::modelNotInstalled();
    static TranslationError modelDownloadFailed(const QString& text);
    static TranslationError modelLoadFailed(const QString& text);
    static TranslationError inferenceFailed(const QString& text);
    static TranslationError unsupportedPair(const QString& pairName);
    static TranslationError appleTranslationFailed(const QString& text);
    static TranslationError modelNotInstalled();
    static TranslationError tokenizerMissing();

    // "Japanese → Korean": how every message names a language pair.
    static QString pairName(TranslationLanguage source, TranslationLanguage target);

    Case kind() const { return kind_; }
    // The text or pair name the case carries; empty for the cases without one.
    const QString& payload() const { return payload_; }

private:
    TranslationError(Case kind, QString payload);

    Case kind_;
    QString payload_;
};
