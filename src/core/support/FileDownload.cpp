#include "core/support/FileDownload.h"

#include "core/support/CancellationError.h"
#include "core/support/DownloadCap.h"
#include "core/support/DownloadError.h"
#include "core/support/FileWriting.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <memory>
#include <optional>

namespace FileDownload {

namespace {

// A compressed body's length header counts the compressed bytes, not what we receive.
bool isEncoded(const QNetworkReply& reply)
{
    return reply.hasRawHeader("Content-Encoding")
        && reply.rawHeader("Content-Encoding").trimmed().toLower() != "identity";
}

// What Qt may hold of a body the disk has not taken yet; unbounded, a fast host fills memory.
constexpr qint64 readBufferBytes = 1024 * 1024;

// The most bytes the body may hold: its declared length, capped by what the caller expects.
qint64 bodyLimit(const QNetworkReply& reply, qint64 maxBytes)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    qint64 limit = length.isValid() && !isEncoded(reply) ? length.toLongLong() : -1;
    if (maxBytes >= 0 && (limit < 0 || maxBytes < limit)) limit = maxBytes;
    return limit >= 0 ? limit : DownloadCap::forEstimate(-1);
}

} // namespace

QCoro::Task<void> fetch(QNetworkAccessManager& network, QUrl url, QString destination,
                        Progress progress, CancellationToken cancellation, qint64 maxBytes)
{
    cancellation.throwIfCancelled();
    if (!QDir().mkpath(QFileInfo(destination).absolutePath()))
        throw DownloadError::fileWrite(destination, QStringLiteral("the folder cannot be created."));
    QSaveFile file(destination);
    // Unbuffered, so a full disk fails the chunk that does not fit: a buffered QSaveFile whose
    // final flush fails still commits an incomplete file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) throw DownloadError::fileWrite(destination, file.errorString());

    // Declared before the reply, whose handlers use them, so they outlive it.
    qint64 received = 0;
    std::optional<QString> writeFailure;
    qint64 exceededLimit = -1;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply* raw = reply.get();
    raw->setReadBufferSize(readBufferBytes);
    cancellation.onCancel(raw, [raw] { raw->abort(); });

    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        if (writeFailure || exceededLimit >= 0) return;
        const QByteArray chunk = raw->readAll();
        // A server that keeps sending would otherwise fill the disk.
        const qint64 limit = bodyLimit(*raw, maxBytes);
        if (received + chunk.size() > limit) {
            exceededLimit = limit;
            raw->abort();
            return;
        }
        received += chunk.size();
        writeFailure = FileWriting::writeAll(file, chunk.constData(), chunk.size());
        if (writeFailure) raw->abort();
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [&](qint64 done, qint64 total) {
        if (progress) progress(done, total > 0 ? total : -1);
    });

    if (!raw->isFinished()) {
        // Named before it is awaited: GCC 12 mishandles temporaries inside a co_await expression.
        auto finished = qCoro(raw, &QNetworkReply::finished);
        co_await finished;
    }

    // An unstarted QSaveFile discards its temporary file when it goes out of scope.
    if (cancellation.isCancelled()) throw CancellationError();
    if (writeFailure) throw DownloadError::fileWrite(destination, *writeFailure);
    if (exceededLimit >= 0) throw DownloadError::tooLarge(url, exceededLimit);
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) throw DownloadError::httpStatus(url, status);
    if (raw->error() != QNetworkReply::NoError) throw DownloadError::network(url, raw->errorString());
    const QByteArray rest = raw->readAll();
    const qint64 limit = bodyLimit(*raw, maxBytes);
    if (received + rest.size() > limit) throw DownloadError::tooLarge(url, limit);
    received += rest.size();
    if (const auto failure = FileWriting::writeAll(file, rest.constData(), rest.size()))
        throw DownloadError::fileWrite(destination, *failure);
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && !isEncoded(*raw) && length.toLongLong() != received)
        throw DownloadError::incomplete(url, received, length.toLongLong());
    if (!file.commit()) throw DownloadError::fileWrite(destination, file.errorString());
}

} // namespace FileDownload
