/*
 * Keeps the folder of the last chosen file in process memory, falling back to home when none is
 * set or that folder no longer exists.
 */
#include "app/services/RecentFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString& lastFolder()
{
    static QString folder;
    return folder;
}

} // namespace

namespace RecentFolder {

QString path()
{
    const QString& folder = lastFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

void remember(const QString& chosenFile)
{
    lastFolder() = QFileInfo(chosenFile).absolutePath();
}

} // namespace RecentFolder
