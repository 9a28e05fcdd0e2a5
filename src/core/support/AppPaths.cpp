/*
 * Builds the application's folder paths. Models live under a dot folder in the home directory, and
 * dictionary and transcript files live under the platform's generic data location.
 * ensureDirectories runs ModelMigration's step first and then creates each folder, throwing
 * FileSystemError on the first that fails.
 */
#include "core/support/AppPaths.h"

#include "core/support/FileSystemError.h"
#include "core/support/ModelMigration.h"

#include <QDir>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace AppPaths {

namespace {

QString applicationSupport()
{
    // This can come back empty, hence the fallback below.
    QString location = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // Qt reports nothing when it cannot work out a data folder; the XDG default is the
    // sensible stand-in.
    if (location.isEmpty()) location = QDir::homePath() + QStringLiteral("/.local/share");
    return location;
}

void createDirectory(const QString& path)
{
    std::error_code error;
    // create_directories also makes missing parents and reports no error for a folder that already
    // exists, so repeated calls only create what is missing.
    std::filesystem::create_directories(path.toStdString(), error);
    if (error) throw FileSystemError(path, error);
}

} // namespace

QString dataDirectory() { return QDir::homePath() + QStringLiteral("/.orvane"); }
QString modelsDirectory() { return dataDirectory() + QStringLiteral("/models"); }
QString whisperDirectory() { return modelsDirectory() + QStringLiteral("/Whisper"); }
QString marianDirectory() { return modelsDirectory() + QStringLiteral("/Marian"); }

QString supportDirectory() { return applicationSupport() + QStringLiteral("/Orvane"); }
QString legacyModelsDirectory() { return supportDirectory() + QStringLiteral("/Models"); }
QString dictionaryFile() { return supportDirectory() + QStringLiteral("/dictionary.json"); }
QString transcriptFile() { return supportDirectory() + QStringLiteral("/transcript.json"); }

void ensureDirectories()
{
    ModelMigration::migrateLegacyModelsIfNeeded();
    // Parents are listed before children. Any failure throws and leaves the later folders
    // uncreated.
    for (const QString& folder : {dataDirectory(), modelsDirectory(), whisperDirectory(),
                                  marianDirectory(), supportDirectory()}) {
        createDirectory(folder);
    }
}

} // namespace AppPaths
