/*
 * Prepares the folder that listen runs in and links the user's models into it. The two static
 * lookups must run before the constructor, because the constructor rewrites HOME and the XDG
 * variables for the rest of the process. The link methods write into AppPaths folders, so they are
 * called after the constructor. Each returns a reason string on failure and none on success.
 */
#include "ListenProfile.h"

#include "core/speech/ModelStore.h"
#include "core/support/AppPaths.h"
#include "core/translation/MarianDirection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

std::optional<QString> ListenProfile::installedWhisperModel()
{
    const std::optional<QString> folder = ModelStore::whisperModelFolder(AppPaths::whisperDirectory());
    // Only a verified model; the check must not write the marker into the user's folder.
    if (!folder || !QFileInfo::exists(*folder + QLatin1Char('/') + ModelStore::installedMarker))
        return std::nullopt;
    return folder;
}

QString ListenProfile::installedTranslationModels()
{
    return AppPaths::marianDirectory();
}

ListenProfile::ListenProfile(const QString& folder)
{
    if (folder.isEmpty()) {
        // The temporary directory is owned by temporary_ and removed together with the profile.
        temporary_ = std::make_unique<QTemporaryDir>();
        if (!temporary_->isValid()) {
            error_ = temporary_->errorString();
            return;
        }
        path_ = temporary_->path();
    } else {
        // An absolute path keeps HOME valid even if the working directory changes later.
        path_ = QFileInfo(folder).absoluteFilePath();
        if (!QDir().mkpath(path_)) {
            error_ = QStringLiteral("cannot create the profile folder ") + path_;
            return;
        }
    }
    // The sound server's client looks for its cookie below HOME; keep using the user's.
    const QString cookie = QDir::homePath() + QStringLiteral("/.config/pulse/cookie");
    // A cookie location the caller already set in the environment is kept as it is.
    if (!qEnvironmentVariableIsSet("PULSE_COOKIE") && QFileInfo::exists(cookie))
        qputenv("PULSE_COOKIE", QFile::encodeName(cookie));
    qputenv("HOME", QFile::encodeName(path_));
    qputenv("XDG_DATA_HOME", QFile::encodeName(path_ + QStringLiteral("/.local/share")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(path_ + QStringLiteral("/.config")));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(path_ + QStringLiteral("/.cache")));
}

std::optional<QString> ListenProfile::linkWhisperModel(const QString& modelFolder)
{
    const QDir source(QFileInfo(modelFolder).absoluteFilePath());
    // A folder counts as a model only when it holds both config.json and model.safetensors.
    if (!QFileInfo::exists(source.filePath(QStringLiteral("config.json")))
        || !QFileInfo::exists(source.filePath(QStringLiteral("model.safetensors"))))
        return modelFolder + QStringLiteral(" is not a Whisper model folder");
    // A real folder of links: the store writes its installed marker into the model folder, and
    // that must land in the profile, not in the source.
    const QDir target(AppPaths::whisperDirectory() + QStringLiteral("/linked"));
    if (!QDir().mkpath(target.path())) return QStringLiteral("cannot create ") + target.path();
    // Only plain files are linked; subfolders of the model are not carried over.
    for (const QFileInfo& file : source.entryInfoList(QDir::Files)) {
        const QString link = target.filePath(file.fileName());
        // The symlink test also catches dangling links, for which exists() is false, so every old
        // entry is replaced by a fresh link.
        if (QFileInfo(link).isSymLink() || QFileInfo::exists(link)) QFile::remove(link);
        if (!QFile::link(file.absoluteFilePath(), link))
            return QStringLiteral("cannot link ") + file.absoluteFilePath();
    }
    return std::nullopt;
}

std::optional<QString> ListenProfile::linkTranslationModels(const QString& folder)
{
    const QDir source(QFileInfo(folder).absoluteFilePath());
    // A missing source is an error here, although runListen calls this only when the folder was
    // named or exists.
    if (!source.exists()) return folder + QStringLiteral(" does not exist");
    const QDir target(AppPaths::marianDirectory());
    if (!QDir().mkpath(target.path())) return QStringLiteral("cannot create ") + target.path();
    for (const QFileInfo& direction : source.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Folders whose names are not a known translation direction are skipped.
        if (!MarianDirection::fromRawValue(direction.fileName())) continue;
        const QString link = target.filePath(direction.fileName());
        // When the link path already is the source folder, for example with the profile's own
        // Marian folder as source, nothing is linked.
        if (QFileInfo(link).absoluteFilePath() == direction.absoluteFilePath()) continue;
        if (QFileInfo(link).isSymLink()) QFile::remove(link);
        // An old symlink is replaced, but a real folder with that name is left as it is and not
        // linked over.
        if (QFileInfo::exists(link)) continue;
        if (!QFile::link(direction.absoluteFilePath(), link))
            return QStringLiteral("cannot link ") + direction.absoluteFilePath();
    }
    return std::nullopt;
}
