/*
 * Normalises an imported list, then merges it. merge keys each source by its lower-cased
 * normalised form, so a source already in the existing list or earlier in the import is left out.
 */
#include "core/dictionary/DictionaryImport.h"

#include <QSet>

namespace DictionaryImport {

QList<DictionaryEntry> normalize(const QList<DictionaryEntry>& entries)
{
    QList<DictionaryEntry> normalized;
    QSet<QString> keys;
    for (const DictionaryEntry& entry : entries) {
        const QString source = entry.normalizedSource();
        if (source.isEmpty()) continue;
        const QString key = source.toLower();
        // The first occurrence wins, so a later "new york" after "New York" is dropped.
        if (keys.contains(key)) continue;
        keys.insert(key);
        normalized.append(DictionaryEntry(source, entry.to.trimmed(), entry.isEnabled));
    }
    return normalized;
}

DictionaryImportResult merge(const QList<DictionaryEntry>& existing,
                             const QList<DictionaryEntry>& imported)
{
    const QList<DictionaryEntry> normalized = normalize(imported);
    QSet<QString> keys;
    // Existing entries are keyed as they stand, without being deduplicated themselves.
    for (const DictionaryEntry& entry : existing) keys.insert(entry.normalizedSourceKey());

    DictionaryImportResult result{existing, 0, 0};
    for (const DictionaryEntry& entry : normalized) {
        const QString key = entry.normalizedSourceKey();
        if (keys.contains(key)) continue;
        keys.insert(key);
        result.entries.append(entry);
        ++result.added;
    }
    // For example, 5 imported entries with one blank and one duplicate leave 3 after normalising.
    // If one of those clashes with the existing list, added is 2 and skipped is 1.
    result.skipped = int(normalized.size()) - result.added;
    return result;
}

} // namespace DictionaryImport
