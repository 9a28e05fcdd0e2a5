/*
 * Replaces a folder with another by renaming. The old folder is moved to a hidden backup beside it
 * with a unique name, then the payload is renamed into place, and the backup is deleted only once
 * that succeeds. If the payload cannot be moved in, the old folder is put back. The error then
 * says whether restoring it worked.
 */
#include "core/support/FolderSwap.h"

#include "core/support/FileSystemError.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <filesystem>

namespace FolderSwap {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    // encodeName gives the bytes the platform uses for file names.
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString reason(const std::error_code& error)
{
    return QString::fromStdString(error.message());
}

} // namespace

void replace(const QString& payload, const QString& destination)
{
    const QFileInfo target(destination);
    const QString backup = target.absolutePath() + QStringLiteral("/.backup-") + target.fileName()
        + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    std::error_code error;
    const bool hadInstallation = std::filesystem::exists(fsPath(destination), error);
    if (hadInstallation) {
        std::filesystem::rename(fsPath(destination), fsPath(backup), error);
        if (error) {
            throw FileSystemError(
                QStringLiteral("Could not move “%1” aside to replace it: %2. It is kept as it was.")
                    .arg(destination, reason(error)),
                destination, error);
        }
    }
    std::filesystem::rename(fsPath(payload), fsPath(destination), error);
    // Cleanup failures go into this code so they never replace the error being reported.
    std::error_code ignored;
    if (!error) {
        if (hadInstallation) std::filesystem::remove_all(fsPath(backup), ignored);
        return;
    }
    QString description = QStringLiteral("Could not move the new files into “%1”: %2.")
                              .arg(destination, reason(error));
    if (hadInstallation) {
        std::error_code restore;
        // Whatever the failed move left at the destination is removed first, so the backup can
        // take its name again.
        std::filesystem::remove_all(fsPath(destination), ignored);
        std::filesystem::rename(fsPath(backup), fsPath(destination), restore);
        description += restore
            ? QStringLiteral(" The previous version is left in “%1”: %2.").arg(backup, reason(restore))
            : QStringLiteral(" The previous version is kept.");
    }
    throw FileSystemError(description, destination, error);
}

} // namespace FolderSwap
