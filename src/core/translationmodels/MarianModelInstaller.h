#pragma once

#include "core/support/CancellationToken.h"
#include "core/translationmodels/MarianModelArtifact.h"

#include <QCoroTask>
#include <QString>

#include <functional>

// Turns a catalog artifact into an installed model folder: downloads the archive to a temporary
// folder, checks its SHA-256 digest, unpacks it next to the installed models, checks that every
// model file is there and only then swaps it into place. The previous installation survives any
// failure. Temporary and unpacking folders never outlive an install.
namespace MarianModelInstaller {

// Fractions from 0 to 1; the download takes the first 0.85.
using Progress = std::function<void(double)>;

// Runs on the calling thread's event loop (the download) and on a worker (digest, unpacking).
// Returns root/<direction>. Fails with MarianModelInstallError, DownloadError, FileSystemError,
// or CancellationError once the token is cancelled.
QCoro::Task<QString> install(MarianModelArtifact artifact, QString root, Progress progress,
                             CancellationToken cancellation = {});

// Lower-case hex digest, read in 1 MiB blocks.
QString sha256Hex(const QString& file);
// The folder holding "marian-config.json": the unpacking folder itself or its only subfolder.
QString payloadRoot(const QString& folder);
// Throws missingPayload naming the first model file that is not there.
void validate(const QString& payload);
// The files a direction folder must hold, in the order they are checked.
const QStringList& requiredFiles();
// Every file a direction folder may hold; an archive's other entries are not unpacked.
const QStringList& folderFiles();
// The most an archive of that many bytes may unpack to.
qint64 unpackedLimit(qint64 archiveBytes);
// After installs that were killed: removes their temporary and unpacking folders and puts back
// a previous model that was moved aside but not yet replaced. Installs of running processes are
// left alone.
void recoverInterruptedInstalls(const QString& root);
// Moves payload to destination; an existing destination is kept aside and restored on failure.
void replace(const QString& payload, const QString& destination);

} // namespace MarianModelInstaller
