#pragma once

#include <QString>

#include <optional>

class QFileDevice;

namespace FileWriting {

// Writes every byte or returns the system's reason. A write the disk only partly takes comes
// back short without an error; writing the rest makes the system name the reason ("No space
// left on device") instead of leaving "Unknown error".
std::optional<QString> writeAll(QFileDevice& file, const char* data, qint64 size);

} // namespace FileWriting
