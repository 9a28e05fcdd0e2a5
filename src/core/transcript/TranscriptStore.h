#pragma once

#include "core/transcript/TranscriptSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads and writes the transcript document ("transcript.json"). Failures are never reported:
// save returns false, load returns nothing, remove ignores errors. Limits are enforced by deleting
// the file, so an oversized document never survives.
namespace TranscriptStore {

inline constexpr int currentVersion = 1;
inline constexpr qint64 maxBytes = 10485760;
inline constexpr qint64 maxWords = 100000;

bool save(const TranscriptSnapshot& snapshot, const QString& file,
          qint64 byteLimit = TranscriptStore::maxBytes, qint64 wordLimit = TranscriptStore::maxWords);
std::optional<TranscriptSnapshot> load(const QString& file,
                                       qint64 byteLimit = TranscriptStore::maxBytes);
void remove(const QString& file);

// The document's compact JSON form, keys in field order, "/" escaped as "\/".
QByteArray encoded(const TranscriptSnapshot& snapshot);
// Nothing when the bytes are not a document (malformed, missing key, wrong type); the version
// is not checked here.
std::optional<TranscriptSnapshot> decoded(const QByteArray& bytes);

// Words of the text: pieces between white-space characters, line breaks included.
qint64 wordCount(const QString& text);

} // namespace TranscriptStore
