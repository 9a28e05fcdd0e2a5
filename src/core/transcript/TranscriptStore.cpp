/*
 * Converts transcript snapshots to and from a compact JSON document and guards saving and reading
 * with size and word limits. save counts words, encodes, checks the byte size, then writes
 * atomically. read checks existence, type and size both before and after reading, decodes, then
 * insists on the current version, turning each refusal into a reason for the user. Dates are kept
 * to the millisecond. Segment times are dropped as a whole on any inconsistency.
 */
#include "core/transcript/TranscriptStore.h"

#include "core/support/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace TranscriptStore {

namespace {

// Dates are stored as seconds since the start of 2001 (UTC), with fraction.
const QDateTime& referenceDate()
{
    // For example, 2001-01-01 00:01:00.250 UTC is stored as 60.25.
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

QByteArray encodedValue(const QJsonValue& value)
{
    // A one-element array gives the compact encoding of any value; drop the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For example, ["a"] becomes "a"; an object keeps its braces, since only the outer array
    // brackets are cut.
    return array.mid(1, array.size() - 2);
}

// The stored times when they are well formed and one per segment; otherwise none, since
// times are an addition that must never cost the user the transcript.
QList<std::optional<SegmentTime>> decodedTimes(const QJsonValue& value, qsizetype segments)
{
    // A missing key, a value that is not an array, or a count that differs from the segments gives
    // an empty list, not a list of empty entries.
    if (!value.isArray() || value.toArray().size() != segments) return {};
    QList<std::optional<SegmentTime>> times;
    for (const QJsonValue& entry : value.toArray()) {
        if (entry.isNull()) {
            times.append(std::nullopt);
            continue;
        }
        // An entry that is not an object gives an empty object whose start is undefined, so it
        // fails the check below and drops all times.
        const QJsonObject object = entry.toObject();
        const QJsonValue start = object.value(QLatin1String("start"));
        const QJsonValue end = object.value(QLatin1String("end"));
        const QJsonValue startedAt = object.value(QLatin1String("startedAt"));
        if (!start.isDouble() || !end.isDouble() || !(startedAt.isUndefined() || startedAt.isDouble()))
            return {};
        SegmentTime time{{start.toDouble(), end.toDouble()}, std::nullopt};
        // Rounded to whole milliseconds: 1.2345 seconds becomes 1235 ms.
        if (startedAt.isDouble()) time.startedAt = referenceDate().addMSecs(std::llround(startedAt.toDouble() * 1000.0));
        times.append(time);
    }
    return times;
}

} // namespace

// For example, "a  b\nc" counts 3, and empty or all-blank text counts 0.
qint64 wordCount(const QString& text)
{
    qint64 count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        if (c.isSpace()) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++count;
        }
    }
    return count;
}

QByteArray encoded(const TranscriptSnapshot& snapshot)
{
    // A list rather than a QJsonObject, which would emit its keys sorted instead of in this field
    // order.
    QList<std::pair<QString, QJsonValue>> fields{
        {QStringLiteral("version"), snapshot.version},
        {QStringLiteral("rawSegments"), QJsonArray::fromStringList(snapshot.rawSegments)},
        {QStringLiteral("transcript"), snapshot.transcript},
        {QStringLiteral("translation"), snapshot.translation},
        {QStringLiteral("target"), snapshot.target},
    };
    // An absent language writes no key at all; decoded reads a missing or null key as none.
    if (snapshot.detectedLanguage)
        fields.append({QStringLiteral("detectedLanguage"), *snapshot.detectedLanguage});
    // Written only when some time is known, so a document without times stays byte for byte.
    if (std::any_of(snapshot.segmentTimes.begin(), snapshot.segmentTimes.end(),
                    [](const auto& time) { return time.has_value(); })) {
        QJsonArray times;
        for (const std::optional<SegmentTime>& time : snapshot.segmentTimes) {
            if (!time) {
                // A null keeps each later time aligned by index with its segment.
                times.append(QJsonValue::Null);
                continue;
            }
            QJsonObject entry{{QStringLiteral("start"), time->range.start}, {QStringLiteral("end"), time->range.end}};
            if (time->startedAt)
                entry.insert(QStringLiteral("startedAt"), referenceDate().msecsTo(*time->startedAt) / 1000.0);
            times.append(entry);
        }
        fields.append({QStringLiteral("segmentTimes"), times});
    }
    fields.append({QStringLiteral("savedAt"),
                   referenceDate().msecsTo(snapshot.savedAt) / 1000.0});

    // The fields are joined by hand as compact JSON, with a comma before every field but the
    // first.
    QByteArray out("{");
    for (const auto& [key, value] : fields) {
        if (out.size() > 1) out += ',';
        out += encodedValue(key) + ':' + encodedValue(value);
    }
    out += '}';
    // Outside strings compact JSON has no slash, so this only touches string contents.
    out.replace('/', "\\/");
    return out;
}

std::optional<TranscriptSnapshot> decoded(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Any parse error, or a top level that is not an object, rejects the bytes outright.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();

    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue rawSegments = object.value(QLatin1String("rawSegments"));
    const QJsonValue transcript = object.value(QLatin1String("transcript"));
    const QJsonValue translation = object.value(QLatin1String("translation"));
    const QJsonValue target = object.value(QLatin1String("target"));
    const QJsonValue detected = object.value(QLatin1String("detectedLanguage"));
    const QJsonValue savedAt = object.value(QLatin1String("savedAt"));

    // The version must be a whole number within int range, so that toInt below cannot fall back to
    // its default of 0.
    if (!version.isDouble() || std::trunc(version.toDouble()) != version.toDouble()
        || std::abs(version.toDouble()) > 2147483647.0)
        return std::nullopt;
    if (!rawSegments.isArray() || !transcript.isString() || !translation.isString()
        || !target.isString() || !savedAt.isDouble())
        return std::nullopt;
    if (!(detected.isUndefined() || detected.isNull() || detected.isString())) return std::nullopt;

    TranscriptSnapshot snapshot;
    snapshot.version = version.toInt();
    // A single segment that is not a string rejects the whole document.
    for (const QJsonValue& segment : rawSegments.toArray()) {
        if (!segment.isString()) return std::nullopt;
        snapshot.rawSegments.append(segment.toString());
    }
    snapshot.transcript = transcript.toString();
    snapshot.translation = translation.toString();
    snapshot.target = target.toString();
    if (detected.isString()) snapshot.detectedLanguage = detected.toString();
    // Times are matched against the segment count just read; mismatched times are dropped while
    // the rest of the document is kept.
    snapshot.segmentTimes = decodedTimes(object.value(QLatin1String("segmentTimes")), snapshot.rawSegments.size());
    snapshot.savedAt = referenceDate().addMSecs(std::llround(savedAt.toDouble() * 1000.0));
    return snapshot;
}

SaveResult save(const TranscriptSnapshot& snapshot, const QString& file, qint64 byteLimit,
                qint64 wordLimit)
{
    // The line break stops the last word of the transcript from joining the first word of the
    // translation in the count.
    if (wordCount(snapshot.transcript + QLatin1Char('\n') + snapshot.translation) > wordLimit)
        return SaveResult::overLimit;
    const QByteArray bytes = encoded(snapshot);
    // Both limits are checked before the folder is made or anything is written, so an over-limit
    // save leaves the previous file in place.
    if (bytes.size() > byteLimit) return SaveResult::overLimit;
    if (!QDir().mkpath(QFileInfo(file).absolutePath())) return SaveResult::failed;
    return AtomicFile::write(file, bytes) ? SaveResult::failed : SaveResult::saved;
}

Reading read(const QString& file, qint64 byteLimit)
{
    const QFileInfo info(file);
    // A missing file gives no snapshot and an empty problem, which is how callers tell it apart
    // from a refusal.
    if (!info.exists()) return {};
    if (!info.isFile()) return {std::nullopt, QStringLiteral("it is not a file")};
    // With the default limit of 10485760 bytes this reads "it is larger than 10 MB".
    const QString tooLarge = QStringLiteral("it is larger than %1 MB").arg(byteLimit / 1048576.0, 0, 'g', 3);
    if (info.size() > byteLimit) return {std::nullopt, tooLarge};
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {std::nullopt, in.errorString()};
    // Read at most one byte past the limit, in case the file grew since it was measured.
    const QByteArray bytes = in.read(byteLimit + 1);
    if (in.error() != QFileDevice::NoError) return {std::nullopt, in.errorString()};
    if (bytes.size() > byteLimit) return {std::nullopt, tooLarge};
    std::optional<TranscriptSnapshot> snapshot = decoded(bytes);
    if (!snapshot) return {std::nullopt, QStringLiteral("it is damaged or not a transcript")};
    // Checked after decoding, so a well-formed document of another version is reported as such
    // rather than as damaged.
    if (snapshot->version != currentVersion)
        return {std::nullopt, QStringLiteral("it was written by another version of Orvane")};
    return {snapshot, QString()};
}

std::optional<TranscriptSnapshot> load(const QString& file, qint64 byteLimit)
{
    // The reason is dropped; a missing file and a refused one both give nothing.
    return read(file, byteLimit).snapshot;
}

void remove(const QString& file)
{
    // The result is ignored, so a missing file is no error here.
    QFile::remove(file);
}

} // namespace TranscriptStore
