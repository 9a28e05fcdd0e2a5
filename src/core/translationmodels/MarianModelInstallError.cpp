/*
 * Builds each kind of model-install error from its Case, a payload kept for callers and a
 * user-facing description handed to DescribedError. The constructor is private, so only these
 * factories create errors. Each factory chooses its payload: the actual digest, the archive text,
 * the missing file name, the unpacker output or the pair title. Each also phrases its own message.
 */
#include "core/translationmodels/MarianModelInstallError.h"

MarianModelInstallError::MarianModelInstallError(Case errorCase, QString payload,
                                                 QString description)
    : DescribedError(std::move(description))
    , case_(errorCase)
    , payload_(std::move(payload))
{
}

MarianModelInstallError MarianModelInstallError::checksumMismatch(const QString& expected,
                                                                  const QString& actual)
{
    // The message shows only the first 12 characters of each digest, while the payload keeps the
    // full actual digest.
    return {Case::checksumMismatch, actual,
            QStringLiteral("The downloaded model failed verification (expected %1…, got %2…).")
                .arg(expected.left(12), actual.left(12))};
}

MarianModelInstallError MarianModelInstallError::invalidArchive(const QString& text)
{
    return {Case::invalidArchive, text,
            QStringLiteral("The downloaded model archive is invalid: ") + text};
}

MarianModelInstallError MarianModelInstallError::missingPayload(const QString& fileName)
{
    return {Case::missingPayload, fileName,
            QStringLiteral("The downloaded model is missing ") + fileName + QLatin1Char('.')};
}

MarianModelInstallError MarianModelInstallError::unzipFailed(int status, const QString& output)
{
    // When the output is empty or only whitespace, the status is shown instead: status 9 with
    // output "  " reads "Could not unpack the model archive (exit 9)." The payload keeps the
    // untrimmed output.
    const QString trimmed = output.trimmed();
    return {Case::unzipFailed, output,
            trimmed.isEmpty()
                ? QStringLiteral("Could not unpack the model archive (exit %1).").arg(status)
                : QStringLiteral("Could not unpack the model archive: ") + trimmed};
}

MarianModelInstallError MarianModelInstallError::notPublished(const QString& pairTitle)
{
    return {Case::notPublished, pairTitle,
            QStringLiteral("The %1 model has not been published yet.").arg(pairTitle)};
}
