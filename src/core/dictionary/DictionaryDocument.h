#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QList>

// The dictionary file's top-level object.
struct DictionaryDocument {
    int version = 1;
    QList<DictionaryEntry> entries;
};
