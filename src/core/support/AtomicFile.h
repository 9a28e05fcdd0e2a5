#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Replaces a file's contents all at once: a reader sees the old file or the new one, never a
// part, and a failed write (a full disk) leaves the old file as it was.
namespace AtomicFile {
// The reason when the file could not be written.
std::optional<QString> write(const QString& path, const QByteArray& bytes);
} // namespace AtomicFile
