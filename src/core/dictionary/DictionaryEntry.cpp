/*
 * Builds entries and derives the normalised source forms used to compare them. The hash mixes
 * every field that the defaulted operator== compares.
 */
#include "core/dictionary/DictionaryEntry.h"

DictionaryEntry::DictionaryEntry(QString from, QString to, bool isEnabled, QUuid id)
    : id(id)
    , from(std::move(from))
    , to(std::move(to))
    , isEnabled(isEnabled)
{
}

QString DictionaryEntry::normalizedSource() const
{
    // For example, "  New   York " becomes "New York".
    return from.simplified();
}

QString DictionaryEntry::normalizedSourceKey() const
{
    return normalizedSource().toLower();
}

size_t qHash(const DictionaryEntry& entry, size_t seed) noexcept
{
    return qHashMulti(seed, entry.id, entry.from, entry.to, entry.isEnabled);
}
