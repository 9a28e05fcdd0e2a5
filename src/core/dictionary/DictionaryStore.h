#pragma once

#include "core/dictionary/DictionaryEntry.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Reads and writes dictionary files: a pretty-printed JSON document with sorted keys, replaced
// atomically. Reading also accepts a bare array of entries. Failures throw DictionaryStoreError
// (FileSystemError when the data folders cannot be created).
namespace DictionaryStore {

QString fileURL();

// Never fails: a missing, unreadable or invalid file gives an empty list.
QList<DictionaryEntry> load(const QString& file);
QList<DictionaryEntry> decoded(const QByteArray& bytes);
QByteArray encoded(const QList<DictionaryEntry>& entries);

// Creates the data folders first, then writes fileURL(). A file there that cannot be read is
// kept aside first; returns where it went, if so.
std::optional<QString> save(const QList<DictionaryEntry>& entries);
void save(const QList<DictionaryEntry>& entries, const QString& file);
void write(const QList<DictionaryEntry>& entries, const QString& file);
QList<DictionaryEntry> importEntries(const QString& file);

} // namespace DictionaryStore
