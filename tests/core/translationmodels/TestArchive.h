#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <zip.h>

#include <list>

#include <sys/stat.h>

// Writes small zip archives for tests, including ones no honest tool would make.
struct TestArchiveEntry {
    QString name;
    QByteArray contents;
    bool isSymbolicLink = false;
};

inline bool writeTestArchive(const QString& path, const QList<TestArchiveEntry>& entries)
{
    int error = 0;
    zip_t* archive = zip_open(path.toLocal8Bit().constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return false;
    // libzip reads the buffers when the archive is closed; keep them alive until then.
    std::list<QByteArray> buffers;
    for (const TestArchiveEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (name.endsWith('/')) {
            if (zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) < 0) return false;
            continue;
        }
        const QByteArray& buffer = buffers.emplace_back(entry.contents);
        zip_source_t* source = zip_source_buffer(archive, buffer.constData(), buffer.size(), 0);
        const zip_int64_t index = zip_file_add(archive, name.constData(), source,
                                               ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0) return false;
        if (entry.isSymbolicLink)
            zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                             zip_uint32_t(S_IFLNK | 0777) << 16);
    }
    return zip_close(archive) == 0;
}

// The six files of a direction folder, with placeholder contents.
inline QList<TestArchiveEntry> modelFiles(const QString& folder, const QStringList& skip = {})
{
    QList<TestArchiveEntry> entries;
    for (const char* name : {"marian-config.json", "vocab.json", "source.spm", "target.spm",
                             "config.json", "model.safetensors"}) {
        const QString file = QString::fromLatin1(name);
        if (!skip.contains(file)) entries.append({folder + file, QByteArray("{}")});
    }
    return entries;
}
