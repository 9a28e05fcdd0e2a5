#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <array>

// Counts the times a file is written: created (a save's temporary linked in under the name),
// replaced by a rename, or written in place and closed. From the kernel's own queue of events
// on its folder, so no write is missed between two looks, as polling would. The folder must
// exist.
class FileWrites {
public:
    explicit FileWrites(const QString& file)
        : name_(QFile::encodeName(QFileInfo(file).fileName()))
        , fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        inotify_add_watch(fd_, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                          IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~FileWrites() { ::close(fd_); }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    bool watching() const { return fd_ >= 0; }

    // The writes so far.
    int count()
    {
        alignas(inotify_event) std::array<char, 4096> buffer;
        ssize_t length;
        while ((length = ::read(fd_, buffer.data(), buffer.size())) > 0) {
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                at += ssize_t(sizeof(inotify_event)) + event->len;
                if (event->len == 0 || name_ != event->name) continue;
                // A file created and then written under its name is one write.
                if (!(event->mask & IN_CLOSE_WRITE) || !created_) ++count_;
                created_ = event->mask & IN_CREATE;
            }
        }
        return count_;
    }

private:
    QByteArray name_;
    int fd_;
    int count_ = 0;
    bool created_ = false;
};
