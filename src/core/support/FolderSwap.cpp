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
    return std::filesystem::path(QFile::encodeName(path).toStdString());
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
        if (error) throw FileSystemError(destination, error);
    }
    std::filesystem::rename(fsPath(payload), fsPath(destination), error);
    std::error_code ignored;
    if (!error) {
        if (hadInstallation) std::filesystem::remove_all(fsPath(backup), ignored);
        return;
    }
    if (hadInstallation && std::filesystem::exists(fsPath(backup), ignored)) {
        std::filesystem::remove_all(fsPath(destination), ignored);
        std::filesystem::rename(fsPath(backup), fsPath(destination), ignored);
    }
    throw FileSystemError(destination, error);
}

} // namespace FolderSwap
