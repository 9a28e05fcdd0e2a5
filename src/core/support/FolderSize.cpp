/*
 * Walks every file below the folder recursively, hidden ones included, and adds up their sizes.
 * Folders themselves add nothing.
 */
#include "core/support/FolderSize.h"

#include <QDirIterator>
#include <QFileInfo>

namespace FolderSize {

qint64 bytes(const QString& folder)
{
    qint64 total = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

} // namespace FolderSize
