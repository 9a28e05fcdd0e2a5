#pragma once

#include <QString>

// Packs a direction folder into a model archive (zip) whose files sit in one top-level folder.
// Entries are sorted and carry a fixed time stamp, so packing the same files twice gives the
// same bytes and the same digest. Hidden files and the "Compiled" cache (prepared weights for
// one machine) are left out. Throws std::runtime_error on failure; no partial archive remains.
namespace MarianArchivePacker {

void pack(const QString& folder, const QString& archive, const QString& topLevelFolder);

} // namespace MarianArchivePacker
