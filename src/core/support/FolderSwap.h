#pragma once

#include <QString>

namespace FolderSwap {

// Moves payload to destination; an existing destination is kept aside as
// ".backup-<name>-<uuid>" beside it and restored on failure. Throws FileSystemError naming
// the move that failed.
void replace(const QString& payload, const QString& destination);

} // namespace FolderSwap
