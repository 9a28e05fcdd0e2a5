#include "app/session/AppModel.h"

#include "core/dictionary/DictionaryImport.h"
#include "core/dictionary/DictionaryStore.h"
#include "core/dictionary/DictionaryStoreError.h"
#include "core/support/DescribedError.h"
#include "core/support/FileAside.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace {

// What a rewrite at start-up would change: sources by key only, so a source that differs in
// spacing or letter case alone, or a fresh id, is no reason to touch the file.
QStringList signatures(const QList<DictionaryEntry>& entries)
{
    QStringList result;
    result.reserve(entries.size());
    for (const DictionaryEntry& entry : entries) {
        result << entry.normalizedSourceKey() + QLatin1Char('|') + entry.to + QLatin1Char('|')
                + (entry.isEnabled ? QLatin1String("true") : QLatin1String("false"));
    }
    return result;
}

} // namespace

void AppModel::setDictionaryEntries(const QList<DictionaryEntry>& entries)
{
    // Every assignment counts as a change, even an identical one: the editor's bindings rely
    // on the file and the transcript being brought up to date each time.
    dictionaryEntries_ = entries;
    emit dictionaryEntriesChanged();
    emit changed();
    dictionaryChanged();
}

bool AppModel::addDictionaryEntry(const QString& from, const QString& to)
{
    const QList<DictionaryEntry> added = DictionaryImport::normalize({DictionaryEntry(from, to)});
    if (added.isEmpty()) return false;
    const QString key = added.first().normalizedSourceKey();
    const bool present = std::any_of(dictionaryEntries_.cbegin(), dictionaryEntries_.cend(),
                                     [&key](const DictionaryEntry& entry) {
                                         return entry.normalizedSourceKey() == key;
                                     });
    if (present) return false;
    setDictionaryEntries(dictionaryEntries_ + added);
    return true;
}

void AppModel::removeDictionaryEntry(const QString& id)
{
    const QUuid uuid = QUuid::fromString(id);
    QList<DictionaryEntry> entries = dictionaryEntries_;
    if (!uuid.isNull()) {
        entries.removeIf([&uuid](const DictionaryEntry& entry) { return entry.id == uuid; });
    }
    setDictionaryEntries(entries);
}

void AppModel::loadDictionary()
{
    const QString file = DictionaryStore::fileURL();
    QList<DictionaryEntry> stored;
    try {
        stored = DictionaryStore::importEntries(file);
    } catch (const DictionaryStoreError& error) {
        // No file is an empty dictionary; one that is there but unusable is the user's, so it
        // stays as it is until they change the dictionary.
        if (QFileInfo::exists(file)) {
            dictionaryFileNote_ = QStringLiteral("The dictionary %1 could not be read, so no "
                                                 "replacements are made: %2 The file is left as it "
                                                 "is; changing the dictionary keeps it aside and "
                                                 "starts a new one.")
                                      .arg(QDir::toNativeSeparators(file), error.description());
            setErrorBanner(dictionaryFileNote_);
        }
    }
    const QList<DictionaryEntry> normalized = DictionaryImport::normalize(stored);
    dictionaryEntries_ = normalized;
    compiledDictionary_ = TranscriptDictionary(normalized);
    if (signatures(stored) == signatures(normalized)) return;
    // The rewrite drops blank and repeated sources; the user's own file is kept as it was.
    if (!FileAside::copy(DictionaryStore::fileURL(), QStringLiteral("original"))) return;
    try {
        DictionaryStore::save(normalized);
    } catch (const std::exception&) {
        // The list in memory is already right; the next change tries the file again.
    }
}

void AppModel::dictionaryChanged()
{
    compiledDictionary_ = TranscriptDictionary(dictionaryEntries_);
    saveDictionary();
    publish(transcript_, rebuiltTranscript(), &AppModel::transcriptChanged);
    scheduleTranscriptSave();
}

void AppModel::saveDictionary()
{
    try {
        if (const std::optional<QString> aside = DictionaryStore::save(dictionaryEntries_)) {
            dictionaryFileNote_ = QStringLiteral("The dictionary file that could not be read was kept "
                                                 "as %1; the dictionary now holds only the entries "
                                                 "made since.")
                                      .arg(QDir::toNativeSeparators(*aside));
            setErrorBanner(dictionaryFileNote_);
        }
    } catch (const DescribedError& error) {
        setErrorBanner(QStringLiteral("Could not save the dictionary: ") + error.description());
    } catch (const std::exception& error) {
        setErrorBanner(QStringLiteral("Could not save the dictionary: ")
                       + QString::fromLocal8Bit(error.what()));
    }
}
