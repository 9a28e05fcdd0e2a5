/*
 * Gives each test its own writable copy of fixture translation directions inside a temporary
 * directory that is deleted with the object. The constructor copies the named directions through
 * add. A test then corrupts files with write, deletes them with remove or changes config keys with
 * editConfig, and can call add again to put the fixture copies back. Every path is built by file,
 * which joins the root, the direction folder and the file name.
 */
#pragma once

#include "support/Fixtures.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

// A temporary translation model folder holding copies of fixture directions, so tests can
// break or remove files.
class ModelFolder {
public:
    explicit ModelFolder(const QStringList& directions = {})
    {
        // Each direction is copied in list order; an empty list leaves the root empty.
        for (const QString& direction : directions) add(direction);
    }

    QString path() const { return root_.path(); }
    QString file(const QString& direction, const QString& name) const
    {
        // For example, file("en-es", "a.bin") gives <root>/en-es/a.bin; the file need not exist.
        return QDir(path()).filePath(direction + QLatin1Char('/') + name);
    }

    // Copies (or restores) the fixture files of a direction.
    void add(const QString& direction) const
    {
        const QDir source(Fixtures::path(QStringLiteral("translation/") + direction));
        // QFile::copy does not create folders, so the direction folder must exist first.
        QDir(path()).mkpath(direction);
        for (const QString& name : source.entryList(QDir::Files)) {
            // QFile::copy refuses to overwrite, so removing first is what lets add restore a file
            // a test changed.
            QFile::remove(file(direction, name));
            QFile::copy(source.filePath(name), file(direction, name));
            // The copy keeps the fixture's permissions, so owner read and write are set to let
            // later write and remove calls change it.
            QFile(file(direction, name)).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    void write(const QString& direction, const QString& name, const QByteArray& content) const
    {
        QFile out(file(direction, name));
        // Truncate makes shorter content replace the old file completely.
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(content);
    }
    void remove(const QString& direction, const QString& name) const
    {
        QFile::remove(file(direction, name));
    }
    // Changes keys of the direction's marian-config.json.
    void editConfig(const QString& direction, const QJsonObject& changes) const
    {
        QFile in(file(direction, QStringLiteral("marian-config.json")));
        in.open(QIODevice::ReadOnly);
        // A missing or unparsable file gives an empty object, so the result then holds only the
        // changed keys.
        QJsonObject config = QJsonDocument::fromJson(in.readAll()).object();
        in.close();
        // Existing keys are replaced, new keys are added, and keys absent from changes are kept.
        for (auto it = changes.begin(); it != changes.end(); ++it) config.insert(it.key(), it.value());
        write(direction, QStringLiteral("marian-config.json"), QJsonDocument(config).toJson());
    }

private:
    // QTemporaryDir deletes the folder and its contents when the ModelFolder is destroyed.
    QTemporaryDir root_;
};
