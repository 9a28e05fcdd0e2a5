/*
 * Converts dictionary entries to and from JSON, and reads and writes the dictionary file. Decoding
 * runs decoded, then decodeDocument, decodeEntries and decodeEntry; any malformed element rejects
 * the whole input. The bare-array form is tried only after the object form fails. Encoding writes
 * every entry with an upper-case hyphenated id, and the bytes go through AtomicFile. save() first
 * checks whether the current file still decodes, and moves it aside if it does not, before
 * replacing it.
 */
#include "core/dictionary/DictionaryStore.h"

#include "core/dictionary/DictionaryDocument.h"
#include "core/dictionary/DictionaryStoreError.h"
#include "core/support/AppPaths.h"
#include "core/support/AtomicFile.h"
#include "core/support/FileAside.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <optional>

namespace DictionaryStore {

namespace {

std::optional<QUuid> parseUuid(const QString& text)
{
    // Only the 36-character hyphenated form; QUuid alone would also take braces.
    static const QRegularExpression form(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    if (!form.match(text).hasMatch()) return std::nullopt;
    return QUuid::fromString(text);
}

std::optional<DictionaryEntry> decodeEntry(const QJsonValue& value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue from = object.value(QLatin1String("from"));
    const QJsonValue to = object.value(QLatin1String("to"));
    const QJsonValue id = object.value(QLatin1String("id"));
    const QJsonValue isEnabled = object.value(QLatin1String("isEnabled"));
    // from and to must be strings. id and isEnabled may be missing or null, but any other type
    // rejects the entry.
    if (!from.isString() || !to.isString()) return std::nullopt;

    // Starts with a fresh id and enabled, which the optional fields below may override.
    DictionaryEntry entry(from.toString(), to.toString());
    if (id.isString()) {
        const std::optional<QUuid> uuid = parseUuid(id.toString());
        // A string id that is not in the hyphenated form rejects the entry; it does not fall back
        // to a fresh id.
        if (!uuid) return std::nullopt;
        entry.id = *uuid;
    } else if (!id.isUndefined() && !id.isNull()) {
        return std::nullopt;
    }
    if (isEnabled.isBool()) {
        entry.isEnabled = isEnabled.toBool();
    } else if (!isEnabled.isUndefined() && !isEnabled.isNull()) {
        return std::nullopt;
    }
    return entry;
}

std::optional<QList<DictionaryEntry>> decodeEntries(const QJsonValue& value)
{
    if (!value.isArray()) return std::nullopt;
    QList<DictionaryEntry> entries;
    for (const QJsonValue& element : value.toArray()) {
        std::optional<DictionaryEntry> entry = decodeEntry(element);
        // One bad element fails the whole array, and no partial list is returned.
        if (!entry) return std::nullopt;
        entries.append(*entry);
    }
    return entries;
}

std::optional<DictionaryDocument> decodeDocument(const QJsonDocument& json)
{
    if (!json.isObject()) return std::nullopt;
    const QJsonObject object = json.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    // Any integer is accepted; its value is not used.
    if (!version.isDouble() || std::trunc(version.toDouble()) != version.toDouble())
        return std::nullopt;
    std::optional<QList<DictionaryEntry>> entries = decodeEntries(object.value(QLatin1String("entries")));
    if (!entries) return std::nullopt;
    // The version that was read is dropped, and the document is built with version 1.
    return DictionaryDocument{1, *entries};
}

QJsonObject encodeEntry(const DictionaryEntry& entry)
{
    // The id is written without braces and upper-cased, a form parseUuid accepts when it is read
    // back.
    return QJsonObject{
        {QStringLiteral("from"), entry.from},
        {QStringLiteral("id"), entry.id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("isEnabled"), entry.isEnabled},
        {QStringLiteral("to"), entry.to},
    };
}

// A dictionary file that cannot be read started the session with an empty list; before the
// first save replaces it, it is kept beside it so the user's entries can still be recovered.
// Where it went, if it was moved.
std::optional<QString> keepUnreadableFile(const QString& file)
{
    QFile existing(file);
    // A missing file has nothing to keep, so nothing is moved.
    if (!existing.exists()) return std::nullopt;
    if (existing.open(QIODevice::ReadOnly)) {
        try {
            // Decoding only tests the content, and its entries are discarded. A file that decodes
            // stays where it is.
            decoded(existing.readAll());
            return std::nullopt;
        } catch (const DictionaryStoreError&) {
        }
        // Closed before the move. A file that cannot even be opened also falls through to being
        // moved.
        existing.close();
    }
    const std::optional<QString> aside = FileAside::move(file, QStringLiteral("invalid"));
    // If the move fails the save stops here, so the unreadable file is not overwritten.
    if (!aside)
        throw DictionaryStoreError::makeWriteFailed(file, QStringLiteral("the unreadable file could not be kept aside"));
    return aside;
}

} // namespace

QString fileURL()
{
    return AppPaths::dictionaryFile();
}

QList<DictionaryEntry> load(const QString& file)
{
    try {
        // Read and format errors become an empty list. Exceptions of other types still propagate.
        return importEntries(file);
    } catch (const DictionaryStoreError&) {
        return {};
    }
}

QList<DictionaryEntry> decoded(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &error);
    // A JSON parse error skips both forms and goes straight to invalidFormat.
    if (error.error == QJsonParseError::NoError) {
        if (std::optional<DictionaryDocument> document = decodeDocument(json))
            return document->entries;
        // Tried only after the object form failed. JSON that fits neither form gives
        // invalidFormat.
        if (json.isArray()) {
            if (std::optional<QList<DictionaryEntry>> entries = decodeEntries(json.array()))
                return *entries;
        }
    }
    throw DictionaryStoreError::makeInvalidFormat();
}

QByteArray encoded(const QList<DictionaryEntry>& entries)
{
    QJsonArray array;
    for (const DictionaryEntry& entry : entries) array.append(encodeEntry(entry));
    // QJsonObject keeps its keys sorted, as the file format wants.
    const QJsonObject document{{QStringLiteral("entries"), array}, {QStringLiteral("version"), 1}};
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}

std::optional<QString> save(const QList<DictionaryEntry>& entries)
{
    AppPaths::ensureDirectories();
    // Must run before the write, because the write replaces the very file this inspects.
    const std::optional<QString> aside = keepUnreadableFile(fileURL());
    save(entries, fileURL());
    return aside;
}

void save(const QList<DictionaryEntry>& entries, const QString& file)
{
    write(entries, file);
}

void write(const QList<DictionaryEntry>& entries, const QString& file)
{
    const QByteArray bytes = encoded(entries);
    // AtomicFile::write reports a failure as a reason string, which becomes a writeFailed error
    // that names the file.
    if (const std::optional<QString> failure = AtomicFile::write(file, bytes))
        throw DictionaryStoreError::makeWriteFailed(file, *failure);
}

QList<DictionaryEntry> importEntries(const QString& file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw DictionaryStoreError::makeReadFailed(file, in.errorString());
    const QByteArray bytes = in.readAll();
    // An error during readAll is reported as readFailed instead of passing the bytes read so far
    // to the decoder.
    if (in.error() != QFileDevice::NoError)
        throw DictionaryStoreError::makeReadFailed(file, in.errorString());
    return decoded(bytes);
}

} // namespace DictionaryStore
