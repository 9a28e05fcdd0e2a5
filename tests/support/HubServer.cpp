/*
 * Publishes files on a pair of loopback servers so they look like a model host. publish stores
 * small files on the hub and sends large ones to the CDN under their SHA-256, recording each
 * hub-to-CDN path in cdnPaths_. bodyPath and bodyServer read that map, so tamper and test-side
 * faults land on whichever server really serves the bytes.
 */
#include "support/HubServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

QString HubServer::resolvePath(const QString& repo, const QString& revision, const QString& file)
{
    return u'/' + repo + QStringLiteral("/resolve/") + revision + u'/' + file;
}

void HubServer::publish(const QString& repo, const QString& revision, const QString& commit,
                        const QString& file, const QByteArray& bytes, bool large)
{
    const QString path = resolvePath(repo, revision, file);
    // Small files answer directly with 200 and only the commit header.
    if (!large) {
        hub.setBody(path, bytes);
        hub.setHeader(path, "X-Repo-Commit", commit.toLatin1());
        return;
    }
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    // The CDN path is /blobs/<hex digest>, so two large files with the same bytes share one CDN
    // body.
    const QString cdnPath = QStringLiteral("/blobs/") + QString::fromLatin1(digest);
    cdnPaths_.insert(path, cdnPath);
    cdn.setBody(cdnPath, bytes);
    hub.redirectTo(path, cdn.baseUrl() + cdnPath);
    hub.setHeader(path, "X-Linked-Etag", '"' + digest + '"');
    hub.setHeader(path, "X-Linked-Size", QByteArray::number(bytes.size()));
    hub.setHeader(path, "X-Repo-Commit", commit.toLatin1());
}

void HubServer::publishFolder(const QString& repo, const QString& revision, const QString& commit,
                              const QString& folder, const QStringList& largeFiles)
{
    const QDir dir(folder);
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        publish(repo, revision, commit, name, file.readAll(), largeFiles.contains(name));
    }
}

void HubServer::tamper(const QString& repo, const QString& revision, const QString& file,
                       const QByteArray& bytes)
{
    // Only the body changes; the hub keeps the X-Linked-Etag and X-Linked-Size of the bytes first
    // published.
    bodyServer(repo, revision, file).setBody(bodyPath(repo, revision, file), bytes);
}

void HubServer::reportCommit(const QString& repo, const QString& revision, const QString& file,
                             const QString& commit)
{
    hub.setHeader(resolvePath(repo, revision, file), "X-Repo-Commit", commit.toLatin1());
}

QString HubServer::bodyPath(const QString& repo, const QString& revision, const QString& file) const
{
    const QString path = resolvePath(repo, revision, file);
    // A path not in cdnPaths_ is its own body path.
    return cdnPaths_.value(path, path);
}

LoopbackHttpServer& HubServer::bodyServer(const QString& repo, const QString& revision,
                                          const QString& file)
{
    return cdnPaths_.contains(resolvePath(repo, revision, file)) ? cdn : hub;
}
