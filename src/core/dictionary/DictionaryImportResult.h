#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QList>

// The outcome of merging an imported list into the user's list.
struct DictionaryImportResult {
    QList<DictionaryEntry> entries;
    int added = 0;
    int skipped = 0;
};
