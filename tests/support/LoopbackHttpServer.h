#pragma once

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <utility>


class QTcpServer;
class QTcpSocket;

// A small HTTP/1.1 server on 127.0.0.1 for download tests. It runs on its own thread, so the
// client under test may block or use any event loop. Every response closes its connection.
//
// Content comes from a folder (serveDirectory) or from bytes set per path (setBody). Per path,
// a test can make the server misbehave:
//   failWith      answer with an error status and a short body;
//   redirectTo    answer 302 with a Location header;
//   dropAfter     announce the full Content-Length, send only the first bytes, then close;
//   omitContentLength  send the body without Content-Length and end it by closing;
//   truncateTo    like omitContentLength, but stop after the first bytes (a short file that
//                 looks complete to the client);
//   throttle      send the body in small chunks with a pause between them;
//   setHeader     send one more header field, or replace one set before (on a redirect too);
//   ignoreRange   answer a Range request with the whole body (200), as some servers do;
//   sendEndlessly after the body, send it again and again until the client closes.
// A request with "Range: bytes=N-" is otherwise answered 206 with the body from byte N, or 416
// when N is past the body's end.
// Paths are URL paths with a leading slash, e.g. "/openai/model/resolve/main/config.json".
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // "http://127.0.0.1:<port>" without a trailing slash.
    QString baseUrl() const;
    quint16 port() const { return port_; }

    // Files below folder answer under urlPrefix + their relative path.
    void serveDirectory(const QString& folder, const QString& urlPrefix = QStringLiteral("/"));
    void setBody(const QString& path, const QByteArray& body);

    void failWith(const QString& path, int status);
    void redirectTo(const QString& path, const QString& location);
    void dropAfter(const QString& path, qint64 bytes);
    void omitContentLength(const QString& path);
    void truncateTo(const QString& path, qint64 bytes);
    void throttle(const QString& path, qint64 chunkBytes, int intervalMs);
    void setHeader(const QString& path, const QByteArray& name, const QByteArray& value);
    void ignoreRange(const QString& path);
    void sendEndlessly(const QString& path);
    // Forgets every per-path behaviour (content stays).
    void clearBehaviours();

    // Paths of the requests received so far, in arrival order.
    QStringList requestedPaths() const;
    int requestCount(const QString& path) const;
    // The Range header of each request for path, in arrival order (empty when it had none).
    QList<QByteArray> rangeHeaders(const QString& path) const;
    // Body bytes written for path over all requests.
    qint64 bytesSent(const QString& path) const;

private:
    struct Behaviour {
        int status = 200;
        QString location;
        qint64 dropAfter = -1;
        qint64 truncateTo = -1;
        bool omitLength = false;
        qint64 chunkBytes = 0;
        int intervalMs = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;
        bool ignoreRange = false;
        bool endless = false;
    };
    struct Snapshot {
        bool found = false;
        QByteArray body;
        Behaviour behaviour;
    };

    Snapshot lookup(const QString& path, const QByteArray& range);
    void countSent(const QString& path, qint64 bytes);
    void handle(QTcpSocket* socket, const QByteArray& request);

    mutable QMutex mutex_;
    QList<std::pair<QString, QString>> directories_;
    QHash<QString, QByteArray> bodies_;
    QHash<QString, Behaviour> behaviours_;
    QStringList requests_;
    QHash<QString, QList<QByteArray>> ranges_;
    QHash<QString, qint64> sent_;

    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
};
