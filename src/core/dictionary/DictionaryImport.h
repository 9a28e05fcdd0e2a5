#pragma once

#include "core/dictionary/DictionaryImportResult.h"

// Rules that bring a list of entries into the form the user's list keeps: normalised sources,
// trimmed targets, one entry per source.
namespace DictionaryImport {

// Drops blank sources and later duplicates of a source; gives every entry a new id.
QList<DictionaryEntry> normalize(const QList<DictionaryEntry>& entries);
// Appends the imported entries whose source is not yet in the list; existing entries stay as
// they are. Entries dropped by normalisation are not counted as skipped.
DictionaryImportResult merge(const QList<DictionaryEntry>& existing,
                             const QList<DictionaryEntry>& imported);

} // namespace DictionaryImport
