#pragma once

#include "core/support/DescribedError.h"

// Why a dictionary file could not be read or written.
class DictionaryStoreError : public DescribedError {
public:
    enum Case {
        invalidFormat,
        // The file could not be read or replaced; carries the path and the system's reason.
        readFailed,
        writeFailed,
    };

    static DictionaryStoreError makeInvalidFormat();
    static DictionaryStoreError makeReadFailed(const QString& path, const QString& reason);
    static DictionaryStoreError makeWriteFailed(const QString& path, const QString& reason);

    Case errorCase() const noexcept { return case_; }

private:
    DictionaryStoreError(Case errorCase, QString description);

    Case case_;
};
