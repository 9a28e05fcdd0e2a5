#pragma once

#include "core/transcript/TranscriptSnapshot.h"

#include <QByteArray>
#include <QString>

#include <optional>

// Reads and writes the transcript document ("transcript.json"). The store never deletes a
// document on its own: one over the limits is not written (the last good file stays), and one
// that cannot be read is reported so the caller can keep it aside.
namespace TranscriptStore {

inline constexpr int currentVersion = 1;
inline constexpr qint64 maxBytes = 10485760;
inline constexpr qint64 maxWords = 100000;

enum class SaveResult { saved, overLimit, failed };

struct Reading {
    std::optional<TranscriptSnapshot> snapshot;
    // Why a file that is there was not taken, in words for the user; empty when it was taken or
    // when there is no file.
    QString problem;
};

SaveResult save(const TranscriptSnapshot& snapshot, const QString& file,
                qint64 byteLimit = TranscriptStore::maxBytes,
                qint64 wordLimit = TranscriptStore::maxWords);
Reading read(const QString& file, qint64 byteLimit = TranscriptStore::maxBytes);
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
