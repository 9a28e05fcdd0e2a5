#pragma once

#include <QString>

// Unpacks a model archive (zip) into a folder, keeping its folder structure. Entries that would
// land outside the folder (absolute paths, ".." components, symbolic links that point anywhere
// but down into the folder) reject the whole archive with MarianModelInstallError::invalidArchive;
// an archive that cannot be read fails with unzipFailed carrying libzip's error code and text.
namespace MarianArchiveUnpacker {

void unpack(const QString& archive, const QString& folder);

} // namespace MarianArchiveUnpacker
