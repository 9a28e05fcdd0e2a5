/*
 * Builds the three kinds of store error, each with a message for the user. readFailed and
 * writeFailed put the path and the system's reason into the message.
 */
#include "core/dictionary/DictionaryStoreError.h"

DictionaryStoreError::DictionaryStoreError(Case errorCase, QString description)
    : DescribedError(std::move(description))
    , case_(errorCase)
{
}

DictionaryStoreError DictionaryStoreError::makeInvalidFormat()
{
    return {invalidFormat, QStringLiteral("The file is not a valid Orvane dictionary (expected a "
                                          "JSON document or an array of entries).")};
}

DictionaryStoreError DictionaryStoreError::makeReadFailed(const QString& path, const QString& reason)
{
    // For example, the path /tmp/d.json with the reason "No such file" gives: Could not read
    // “/tmp/d.json”: No such file.
    return {readFailed, QStringLiteral("Could not read “%1”: %2.").arg(path, reason)};
}

DictionaryStoreError DictionaryStoreError::makeWriteFailed(const QString& path, const QString& reason)
{
    return {writeFailed, QStringLiteral("Could not write “%1”: %2.").arg(path, reason)};
}
