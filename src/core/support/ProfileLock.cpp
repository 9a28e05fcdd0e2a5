#include "core/support/ProfileLock.h"

#include "core/support/AppPaths.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ProfileLock::ProfileLock()
{
    QDir().mkpath(AppPaths::supportDirectory());
    const QByteArray path = QFile::encodeName(lockFile());
    descriptor_ = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor_ < 0) return;
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            heldElsewhere_ = true;
            char text[32] = {};
            if (::pread(descriptor_, text, sizeof text - 1, 0) > 0) {
                bool ok = false;
                const qint64 pid = QByteArray(text).trimmed().toLongLong(&ok);
                if (ok && pid > 0) holder_ = pid;
            }
        }
        ::close(descriptor_);
        descriptor_ = -1;
        return;
    }
    held_ = true;
    // The process number is only for messages; the lock itself is what counts, so a failed
    // write changes nothing but the wording of a second instance's refusal.
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(descriptor_, 0) == 0
        && ::pwrite(descriptor_, pid.constData(), size_t(pid.size()), 0) < 0) {
    }
}

ProfileLock::~ProfileLock()
{
    if (descriptor_ >= 0) ::close(descriptor_);
}

QString ProfileLock::lockFile()
{
    return AppPaths::supportDirectory() + QStringLiteral("/instance.lock");
}
