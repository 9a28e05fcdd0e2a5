#include "core/support/FileDownload.h"

#include "core/support/CancellationError.h"
#include "core/support/DownloadError.h"

#include <QCoroSignal>
#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

#include <memory>

namespace FileDownload {

QCoro::Task<void> fetch(QNetworkAccessManager& network, QUrl url, QString destination,
                        Progress progress, CancellationToken cancellation)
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
    bool writeFailed = false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply* raw = reply.get();
    cancellation.onCancel(raw, [raw] { raw->abort(); });

    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        const QByteArray chunk = raw->readAll();
        received += chunk.size();
        if (!writeFailed && file.write(chunk) != chunk.size()) {
            writeFailed = true;
            raw->abort();
        }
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
    if (writeFailed) throw DownloadError::fileWrite(destination, file.errorString());
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status >= 400) throw DownloadError::httpStatus(url, status);
    if (raw->error() != QNetworkReply::NoError) throw DownloadError::network(url, raw->errorString());
    const QByteArray rest = raw->readAll();
    received += rest.size();
    if (file.write(rest) != rest.size()) throw DownloadError::fileWrite(destination, file.errorString());
    // A compressed body's length header counts the compressed bytes, not what we received.
    const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
    const bool encoded = raw->hasRawHeader("Content-Encoding")
        && raw->rawHeader("Content-Encoding").trimmed().toLower() != "identity";
    if (length.isValid() && !encoded && length.toLongLong() != received)
        throw DownloadError::incomplete(url, received, length.toLongLong());
    if (!file.commit()) throw DownloadError::fileWrite(destination, file.errorString());
}

} // namespace FileDownload
