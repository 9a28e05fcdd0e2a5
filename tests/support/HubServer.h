#pragma once

#include "support/LoopbackHttpServer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// A model host on loopback, answering <base>/<repo>/resolve/<revision>/<file> as the public
// host does: a small file directly (200) with X-Repo-Commit; a large one with a 302 to a second
// server (the CDN) carrying X-Linked-Etag (the quoted SHA-256), X-Linked-Size and X-Repo-Commit.
// Both servers answer Range requests with 206. Faults go through the LoopbackHttpServer calls
// on the path bodyPath() names (dropAfter, throttle, ignoreRange on the CDN's bytes).
class HubServer {
public:
    QString baseUrl() const { return hub.baseUrl(); }

    // revision is what the URL names (a commit or a ref such as "refs/pr/1"); commit is what
    // X-Repo-Commit reports.
    void publish(const QString& repo, const QString& revision, const QString& commit,
                 const QString& file, const QByteArray& bytes, bool large);
    // Every file of folder; the names in largeFiles go through the CDN.
    void publishFolder(const QString& repo, const QString& revision, const QString& commit,
                       const QString& folder, const QStringList& largeFiles);
    // Serves other bytes under a file's declared hash and size.
    void tamper(const QString& repo, const QString& revision, const QString& file,
                const QByteArray& bytes);
    // Reports another commit for a file.
    void reportCommit(const QString& repo, const QString& revision, const QString& file,
                      const QString& commit);

    // Where the bytes of a file are served: the CDN path for a large one, the hub path otherwise.
    QString bodyPath(const QString& repo, const QString& revision, const QString& file) const;
    LoopbackHttpServer& bodyServer(const QString& repo, const QString& revision, const QString& file);
    static QString resolvePath(const QString& repo, const QString& revision, const QString& file);

    LoopbackHttpServer hub;
    LoopbackHttpServer cdn;

private:
    QHash<QString, QString> cdnPaths_;
};
