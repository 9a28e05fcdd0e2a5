#pragma once

#include "core/support/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;

// Fetches one URL into a file, streaming the body to disk as it arrives (never holding it in
// memory) and following redirects. The body goes to a temporary file next to the destination
// that takes the destination's name only once the whole body has arrived, so a failed or
// cancelled download never leaves a file that could pass for complete.
// Runs on the calling thread's event loop. Fails with DownloadError, or CancellationError once
// the token is cancelled (the request is aborted at once).
namespace FileDownload {

// Bytes received so far and the expected total, or -1 when the server sent no length.
using Progress = std::function<void(qint64 received, qint64 total)>;

// maxBytes, when not -1, is the most the body may hold (the size a catalog expects): a body
// longer than that or than its declared length (or, with neither, than DownloadCap's) is refused
// with DownloadError::tooLarge as soon as it runs past, without writing the excess.
QCoro::Task<void> fetch(QNetworkAccessManager& network, QUrl url, QString destination,
                        Progress progress, CancellationToken cancellation, qint64 maxBytes = -1);

} // namespace FileDownload
