#pragma once

#include "core/support/DescribedError.h"

// Why a translation model could not be installed.
class MarianModelInstallError : public DescribedError {
public:
    enum class Case { checksumMismatch, invalidArchive, missingPayload, unzipFailed, notPublished };

    static MarianModelInstallError checksumMismatch(const QString& expected, const QString& actual);
    static MarianModelInstallError invalidArchive(const QString& text);
    static MarianModelInstallError missingPayload(const QString& fileName);
    static MarianModelInstallError unzipFailed(int status, const QString& output);
    // The catalog has no revision and digest for the archive yet.
    static MarianModelInstallError notPublished(const QString& pairTitle);

    Case errorCase() const { return case_; }
    // The text, file name or tool output the case carries.
    const QString& payload() const { return payload_; }

private:
    MarianModelInstallError(Case errorCase, QString payload, QString description);

    Case case_;
    QString payload_;
};
