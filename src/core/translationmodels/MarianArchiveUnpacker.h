#pragma once

#include <QString>
#include <QStringList>

// Unpacks a model archive (zip) into a folder, keeping its folder structure. Entries that would
// land outside the folder (absolute paths, ".." components, symbolic links that point anywhere
// but down into the folder) reject the whole archive with MarianModelInstallError::invalidArchive;
// an archive that cannot be read fails with unzipFailed carrying libzip's error code and text.
namespace MarianArchiveUnpacker {

// What an untrusted archive may put on disk. A digest only proves the archive is the one the
// catalog names, not that it unpacks to a sane size.
struct Limits {
    // Bytes written over all entries, counted as they are written (entry headers can lie);
    // -1 for no limit. Past it the archive is refused with invalidArchive.
    qint64 maxTotalBytes = -1;
    // When not empty, only regular files with these names at the top or inside one top-level
    // folder are unpacked; every other entry (links, deeper folders, stray files) is skipped.
    QStringList keptNames;
};

void unpack(const QString& archive, const QString& folder, const Limits& limits = {});

} // namespace MarianArchiveUnpacker
