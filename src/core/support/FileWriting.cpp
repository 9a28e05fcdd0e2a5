/*
 * Loops over short writes, moving past each part the file takes, until every byte is written or a
 * write takes none.
 */
#include "core/support/FileWriting.h"

#include <QFileDevice>

namespace FileWriting {

std::optional<QString> writeAll(QFileDevice& file, const char* data, qint64 size)
{
    while (size > 0) {
        const qint64 written = file.write(data, size);
        if (written <= 0) return file.errorString();
        data += written;
        size -= written;
    }
    return std::nullopt;
}

} // namespace FileWriting
