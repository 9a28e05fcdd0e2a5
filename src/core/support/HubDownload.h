#pragma once

#include "core/support/CancellationToken.h"
#include "core/support/ModelManifest.h"
#include "core/support/ModelSource.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

// Fetches a model's files from <host>/<repo>/resolve/<revision>/<file> and verifies each one:
// the host must report the pinned commit (X-Repo-Commit); a file must hash to the catalog's
// SHA-256, else to the one the host declares for it (X-Linked-Etag on the redirect of a large
// file), else (a small file) to the one a previous install of the same commit recorded; its
// size must match the declared one. HTTPS only, except for a loopback host.
//
// folder is a staging folder kept between attempts: a file arrives as "<file>.partial" and gets
// its name once verified, and the staging manifest lists what is done, so a dropped connection
// or a restart goes on from there with a Range request. Runs on the calling thread's event loop
// (hashing on a worker). Fails with DownloadError, or CancellationError (partial files stay).
namespace HubDownload {

// Bytes of the whole model so far and the expected total (the catalog's estimate until the
// host has declared every size).
using Progress = std::function<void(qint64 done, qint64 total)>;

// expectedBytes: the catalog's estimate of the model's size, for the free-space check made
// before anything is fetched and, through DownloadCap, the most a file whose size the host does
// not declare may bring. previous: the manifest of the model installed now, if any.
QCoro::Task<ModelManifest> fetch(QNetworkAccessManager& network, QString host, ModelSource source,
                                 QString folder, std::optional<ModelManifest> previous,
                                 qint64 expectedBytes, Progress progress,
                                 CancellationToken cancellation);

// Throws DownloadError::insecureHost unless url is HTTPS or plain HTTP on a loopback address.
void requireSecure(const QUrl& url);

// The host: ORVANE_MODEL_HOST when set, otherwise fallback; no trailing slash.
QString host(const QString& fallback);

} // namespace HubDownload
