/*
 * Hashes a file in 1 MiB reads, so a large model file is never held in memory whole.
 */
#include "core/support/FileDigest.h"

#include <QCryptographicHash>
#include <QFile>

namespace FileDigest {

std::optional<QString> sha256Hex(const QString& path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray block = in.read(1 << 20);
        // An empty block ends the loop both at end of file and on a read error. The error check
        // after the loop tells the two apart.
        if (block.isEmpty()) break;
        hash.addData(block);
    }
    if (in.error() != QFileDevice::NoError) return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace FileDigest
