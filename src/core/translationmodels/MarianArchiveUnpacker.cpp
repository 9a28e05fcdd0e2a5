#include "core/translationmodels/MarianArchiveUnpacker.h"

#include "core/support/FileWriting.h"
#include "core/translationmodels/MarianModelInstallError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace MarianArchiveUnpacker {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

[[noreturn]] void failWith(zip_error_t* error)
{
    const int code = zip_error_code_zip(error);
    throw MarianModelInstallError::unzipFailed(code, QString::fromUtf8(zip_error_strerror(error)));
}

[[noreturn]] void failWithCode(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    throw MarianModelInstallError::unzipFailed(code, text);
}

// A relative path that only goes down: no root, no drive, no "..", and no NUL, at which the
// file system would end the path (a link's target "..\0x" is made as "..").
bool staysInside(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/') || path.startsWith(u'\\') || path.contains(QChar(0)))
        return false;
    if (path.size() >= 2 && path[1] == u':' && path[0].isLetter()) return false;
    const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
    return !parts.contains(QStringLiteral(".."));
}

bool isSymbolicLink(zip_t* archive, zip_uint64_t index)
{
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// The system's reason, and which file in which folder could not be written.
[[noreturn]] void failWriting(const QString& target, const QString& reason)
{
    const QFileInfo file(target);
    throw MarianModelInstallError::unzipFailed(
        -1, QStringLiteral("%1 (writing %2 in %3)").arg(reason, file.fileName(), file.absolutePath()));
}

// Reads an entry into memory (target empty) or into the target file. budget, when not null,
// is what may still be written; it shrinks as bytes are written.
QByteArray readEntry(zip_t* archive, zip_uint64_t index, const QString& target,
                     qint64* budget = nullptr)
{
    Entry entry(zip_fopen_index(archive, index, 0));
    if (!entry) failWith(zip_get_error(archive));
    QFile out(target);
    const bool toFile = !target.isEmpty();
    if (toFile && !out.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        failWriting(target, out.errorString());
    QByteArray contents;
    char buffer[1 << 16];
    for (;;) {
        const zip_int64_t read = zip_fread(entry.get(), buffer, sizeof buffer);
        if (read < 0) failWith(zip_file_get_error(entry.get()));
        if (read == 0) break;
        if (budget) {
            *budget -= read;
            if (*budget < 0)
                throw MarianModelInstallError::invalidArchive(
                    QStringLiteral("it unpacks to more than the model's expected size"));
        }
        if (!toFile) {
            contents.append(buffer, qsizetype(read));
        } else if (const auto failure = FileWriting::writeAll(out, buffer, read)) {
            failWriting(target, *failure);
        }
    }
    return contents;
}

// Whether the limits keep an entry: a listed name at the top or in one top-level folder.
bool isKept(const QString& name, const Limits& limits)
{
    if (limits.keptNames.isEmpty()) return true;
    const QStringList parts = name.split(u'/');
    return parts.size() <= 2 && limits.keptNames.contains(parts.last());
}

} // namespace

void unpack(const QString& archivePath, const QString& folder, const Limits& limits)
{
    int code = 0;
    Archive archive(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) failWithCode(code);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    // Check every name before writing anything.
    for (zip_int64_t i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), zip_uint64_t(i), 0));
        if (!staysInside(name))
            throw MarianModelInstallError::invalidArchive(
                QStringLiteral("the entry “%1” would be unpacked outside the model folder").arg(name));
    }

    // Paths are joined as text: QDir takes a name that starts with ":" for a resource path and
    // would resolve it against the working folder instead of the model folder.
    const QString root = QDir(folder).absolutePath() + u'/';
    qint64 budget = limits.maxTotalBytes;
    qint64* const remaining = limits.maxTotalBytes >= 0 ? &budget : nullptr;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = zip_uint64_t(i);
        const QString name = QString::fromUtf8(zip_get_name(archive.get(), index, 0));
        const bool isLink = isSymbolicLink(archive.get(), index);
        // A link that leads out condemns the archive even where it would not be unpacked.
        const QString link =
            isLink ? QString::fromUtf8(readEntry(archive.get(), index, QString(), remaining)) : QString();
        if (isLink && !staysInside(link))
            throw MarianModelInstallError::invalidArchive(
                QStringLiteral("the link “%1” points outside the model folder").arg(name));
        if (!limits.keptNames.isEmpty() && (name.endsWith(u'/') || isLink || !isKept(name, limits)))
            continue;
        const QString target = root + name;
        const QString parent = name.endsWith(u'/') ? target : QFileInfo(target).path();
        if (!QDir().mkpath(parent))
            throw MarianModelInstallError::unzipFailed(-1, QStringLiteral("cannot create ") + parent);
        if (name.endsWith(u'/')) continue;
        if (isLink) {
            std::error_code error;
            std::filesystem::create_symlink(link.toStdString(), QFile::encodeName(target).toStdString(), error);
            if (error)
                throw MarianModelInstallError::unzipFailed(error.value(), QString::fromStdString(error.message()));
            continue;
        }
        readEntry(archive.get(), index, target, remaining);
    }
}

} // namespace MarianArchiveUnpacker
