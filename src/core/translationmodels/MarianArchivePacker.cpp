/*
 * Packs a folder into a zip archive with libzip. filesBelow gathers the relative file paths in a
 * sorted order and leaves out the top-level Compiled folder. pack then adds a directory entry for
 * the top-level folder, adds each file under it with a fixed time stamp, and writes everything at
 * close. Every failure after the archive is opened goes through fail, which discards the archive.
 */
#include "core/translationmodels/MarianArchivePacker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <zip.h>

#include <ctime>
#include <stdexcept>

namespace MarianArchivePacker {

namespace {

// 2024-01-01 00:00 UTC: a fixed stamp keeps archives reproducible.
constexpr time_t fixedTime = 1704067200;

// zip_discard frees the handle without writing, so nothing reaches archivePath. The reason is
// copied before the discard because the handle is gone afterwards.
[[noreturn]] void fail(zip_t* archive, const QString& what)
{
    const std::string reason = zip_strerror(archive);
    zip_discard(archive);
    throw std::runtime_error(what.toStdString() + ": " + reason);
}

QStringList filesBelow(const QString& folder)
{
    QStringList files;
    const QDir root(folder);
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // relativeFilePath gives "/"-separated paths, which are the same form the entry names and
        // the Compiled test use.
        const QString relative = root.relativeFilePath(it.next());
        // Only the Compiled folder directly under the root is skipped; a "Compiled" folder deeper
        // down is packed.
        if (relative == QLatin1String("Compiled") || relative.startsWith(QLatin1String("Compiled/")))
            continue;
        files.append(relative);
    }
    // The sort compares code units, so the order does not depend on the locale. For example,
    // "vocab.spm" and "model.npz" are packed as "model.npz" then "vocab.spm".
    files.sort();
    return files;
}

} // namespace

void pack(const QString& folder, const QString& archivePath, const QString& topLevelFolder)
{
    const QStringList files = filesBelow(folder);
    if (files.isEmpty()) throw std::runtime_error(folder.toStdString() + " holds no files");

    int code = 0;
    // ZIP_TRUNCATE starts from an empty archive even if a file already exists at that path.
    zip_t* archive = zip_open(QFile::encodeName(archivePath).constData(),
                              ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        throw std::runtime_error("cannot create " + archivePath.toStdString() + ": " + reason);
    }

    const QString prefix = topLevelFolder + u'/';
    // The trailing "/" makes this a directory entry, for example "opus-en-ro/", and every file
    // name is built from the same prefix.
    const zip_int64_t folderIndex = zip_dir_add(archive, prefix.toUtf8().constData(), ZIP_FL_ENC_UTF_8);
    if (folderIndex < 0 || zip_file_set_mtime(archive, zip_uint64_t(folderIndex), fixedTime, 0) < 0)
        fail(archive, prefix);
    for (const QString& relative : files) {
        // libzip reads the whole file (length 0) itself when the archive is written.
        zip_source_t* source = zip_source_file(
            archive, QFile::encodeName(QDir(folder).filePath(relative)).constData(), 0, 0);
        // A null source means libzip could not set up reading for this file path.
        if (!source) fail(archive, relative);
        const zip_int64_t index = zip_file_add(archive, (prefix + relative).toUtf8().constData(),
                                               source, ZIP_FL_ENC_UTF_8);
        // libzip takes over the source only when adding succeeds, so on failure the source must be
        // freed here.
        if (index < 0) {
            zip_source_free(source);
            fail(archive, relative);
        }
        // Without this, each entry would carry its file's own modification time and the archive
        // bytes would change between packings.
        if (zip_file_set_mtime(archive, zip_uint64_t(index), fixedTime, 0) < 0) fail(archive, relative);
    }
    // libzip writes to a temporary file and renames it over the archive only on success.
    if (zip_close(archive) != 0) fail(archive, archivePath);
}

} // namespace MarianArchivePacker
