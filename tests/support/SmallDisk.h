#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

// A small file system of its own for full-disk tests: a tmpfs mounted on a temporary folder
// (needs root, as CI runs). Where mounting is not allowed, mounted() is false.
class SmallDisk {
public:
    explicit SmallDisk(int kilobytes)
    {
        path_ = folder_.path() + "/disk";
        QDir().mkpath(path_);
        mounted_ = QProcess::execute("mount", {"-t", "tmpfs", "-o", QString("size=%1k").arg(kilobytes),
                                               "tmpfs", path_}) == 0;
    }
    ~SmallDisk()
    {
        if (mounted_) QProcess::execute("umount", {"-l", path_});
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    QString path() const { return path_; }

    // Writes filler files until the disk is full.
    void fill()
    {
        const int fd = ::open(QFile::encodeName(path_ + "/filler").constData(),
                              O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd < 0) return;
        const QByteArray block(4096, 'x');
        for (qsizetype size : {block.size(), qsizetype(1)}) {
            while (::write(fd, block.constData(), size_t(size)) == size) {
            }
        }
        ::close(fd);
        // Pages that a growing file could not take may still hold a small file each.
        for (int i = 0;; ++i) {
            QFile small(path_ + QString("/filler-%1").arg(i));
            if (!small.open(QIODevice::WriteOnly) || small.write("x", 1) != 1 || !small.flush()) {
                small.close();
                small.remove();
                break;
            }
        }
    }
    void makeRoom()
    {
        QDir disk(path_);
        for (const QString& name : disk.entryList({"filler*"}, QDir::Files)) disk.remove(name);
    }

private:
    QTemporaryDir folder_;
    QString path_;
    bool mounted_ = false;
};
