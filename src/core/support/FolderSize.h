#pragma once

#include <QString>

// The bytes a folder's files take, subfolders and hidden files included; 0 for a folder that
// is not there.
namespace FolderSize {

qint64 bytes(const QString& folder);

} // namespace FolderSize
