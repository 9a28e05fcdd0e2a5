#pragma once

#include <QString>

#include <optional>

namespace FileDigest {

// Lower-case hex SHA-256 of a file, read in 1 MiB blocks; nullopt when it cannot be read.
std::optional<QString> sha256Hex(const QString& path);

} // namespace FileDigest
