#include "support/LoopbackHttpServer.h"

#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace {

// Any status without a case here gets the generic phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 416: return "Range Not Satisfiable";
    case 302: return "Found";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

QByteArray header(int status, const QList<std::pair<QByteArray, QByteArray>>& fields)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : fields) out += name + ": " + value + "\r\n";
    out += "Connection: close\r\n\r\n";
    return out;
}

// Sends a body in chunks, one every interval, then closes the socket.
void sendThrottled(QTcpSocket* socket, QByteArray body, qint64 chunkBytes, int intervalMs,
                   std::function<void(qint64)> sent)
{
    // Parented to the socket, the timer goes with it when the socket is deleted after
    // disconnecting.
    auto* timer = new QTimer(socket);
    // The shared offset lets each tick continue where the last stopped: a 10-byte body with
    // chunkBytes 4 is sent as 4, 4 and 2 bytes, closing after the third tick.
    auto offset = std::make_shared<qint64>(0);
    QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset, chunkBytes, sent] {
        // A peer that went away stops the sending without further writes.
        if (socket->state() != QAbstractSocket::ConnectedState) {
            timer->stop();
            return;
        }
        const QByteArray chunk = body.mid(*offset, chunkBytes);
        socket->write(chunk);
        sent(chunk.size());
        *offset += chunkBytes;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(intervalMs);
}

// Sends the body over and over, keeping about a megabyte queued, until the peer closes.
void sendRepeated(QTcpSocket* socket, const QByteArray& body, std::function<void(qint64)> sent)
{
    QByteArray block;
    while (block.size() < 64 * 1024) block += body.isEmpty() ? QByteArray(4096, 'x') : body;
    const auto refill = [socket, block, sent] {
        // Writes until a megabyte is queued. Each bytesWritten signal tops it up again, so sending
        // goes on until the connection leaves the connected state.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024) {
            socket->write(block);
            // Bytes are counted as they are queued, not as they reach the peer.
            sent(block.size());
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, refill);
    refill();
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer()
{
    thread_.setObjectName(QStringLiteral("LoopbackHttpServer"));
    thread_.start();
    auto* server = new QTcpServer;
    // The server is created here and moved, so it and its sockets live on thread_.
    server->moveToThread(&thread_);
    bool listening = false;
    // BlockingQueuedConnection makes the constructor wait until listen has run, which is why
    // listening can be captured by reference.
    QMetaObject::invokeMethod(
        server,
        [this, server, &listening] {
            // Port 0 lets the system pick a free port, read back below.
            listening = server->listen(QHostAddress::LocalHost, 0);
            QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
                while (QTcpSocket* socket = server->nextPendingConnection()) {
                    // Each connection gets its own buffer because a request can arrive over
                    // several readyRead calls.
                    auto buffer = std::make_shared<QByteArray>();
                    QObject::connect(socket, &QTcpSocket::disconnected, socket,
                                     &QObject::deleteLater);
                    QObject::connect(socket, &QTcpSocket::readyRead, socket,
                                     [this, socket, buffer] {
                                         buffer->append(socket->readAll());
                                         // Waits for the blank line that ends the headers; a
                                         // request body is never read.
                                         if (!buffer->contains("\r\n\r\n")) return;
                                         // One request per connection: ignore anything after it.
                                         QObject::disconnect(socket, &QTcpSocket::readyRead,
                                                             nullptr, nullptr);
                                         handle(socket, *buffer);
                                     });
                }
            });
        },
        Qt::BlockingQueuedConnection);
    if (!listening) throw std::runtime_error("loopback server could not listen");
    server_ = server;
    port_ = server->serverPort();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    QMetaObject::invokeMethod(
        server_,
        [server = server_] {
            // Open sockets are aborted on the server thread, where they live, before the server is
            // deleted.
            for (QTcpSocket* socket : server->findChildren<QTcpSocket*>()) socket->abort();
            delete server;
        },
        Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port_);
}

void LoopbackHttpServer::serveDirectory(const QString& folder, const QString& urlPrefix)
{
    QMutexLocker lock(&mutex_);
    // The prefix always ends in a slash, so "/models" matches "/models/a" and not "/modelsX".
    QString prefix = urlPrefix.endsWith('/') ? urlPrefix : urlPrefix + '/';
    directories_.append({prefix, folder});
}

void LoopbackHttpServer::setBody(const QString& path, const QByteArray& body)
{
    QMutexLocker lock(&mutex_);
    bodies_.insert(path, body);
}

void LoopbackHttpServer::failWith(const QString& path, int status)
{
    QMutexLocker lock(&mutex_);
    // operator[] adds a Behaviour for a path not seen before, and each setter changes only its own
    // fields of it.
    behaviours_[path].status = status;
}

void LoopbackHttpServer::redirectTo(const QString& path, const QString& location)
{
    QMutexLocker lock(&mutex_);
    // A redirect overwrites any status set by failWith, as both use the same field.
    behaviours_[path].status = 302;
    behaviours_[path].location = location;
}

void LoopbackHttpServer::dropAfter(const QString& path, qint64 bytes)
{
    QMutexLocker lock(&mutex_);
    behaviours_[path].dropAfter = bytes;
}

void LoopbackHttpServer::omitContentLength(const QString& path)
{
    QMutexLocker lock(&mutex_);
    behaviours_[path].omitLength = true;
}

void LoopbackHttpServer::truncateTo(const QString& path, qint64 bytes)
{
    QMutexLocker lock(&mutex_);
    // Truncation also omits Content-Length, so no header announces the full size.
    behaviours_[path].omitLength = true;
    behaviours_[path].truncateTo = bytes;
}

void LoopbackHttpServer::throttle(const QString& path, qint64 chunkBytes, int intervalMs)
{
    QMutexLocker lock(&mutex_);
    behaviours_[path].chunkBytes = chunkBytes;
    behaviours_[path].intervalMs = intervalMs;
}

void LoopbackHttpServer::setHeader(const QString& path, const QByteArray& name, const QByteArray& value)
{
    QMutexLocker lock(&mutex_);
    auto& headers = behaviours_[path].headers;
    // Setting a header again replaces its value instead of sending the name twice.
    headers.removeIf([&name](const auto& field) { return field.first == name; });
    headers.append({name, value});
}

void LoopbackHttpServer::ignoreRange(const QString& path)
{
    QMutexLocker lock(&mutex_);
    behaviours_[path].ignoreRange = true;
}

void LoopbackHttpServer::sendEndlessly(const QString& path)
{
    QMutexLocker lock(&mutex_);
    behaviours_[path].endless = true;
}

QList<QByteArray> LoopbackHttpServer::rangeHeaders(const QString& path) const
{
    QMutexLocker lock(&mutex_);
    return ranges_.value(path);
}

qint64 LoopbackHttpServer::bytesSent(const QString& path) const
{
    QMutexLocker lock(&mutex_);
    return sent_.value(path);
}

void LoopbackHttpServer::countSent(const QString& path, qint64 bytes)
{
    QMutexLocker lock(&mutex_);
    sent_[path] += bytes;
}

void LoopbackHttpServer::clearBehaviours()
{
    QMutexLocker lock(&mutex_);
    // Only behaviours are cleared; bodies, folders, recorded requests, ranges and byte counts
    // stay.
    behaviours_.clear();
}

QStringList LoopbackHttpServer::requestedPaths() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

int LoopbackHttpServer::requestCount(const QString& path) const
{
    QMutexLocker lock(&mutex_);
    return int(requests_.count(path));
}

LoopbackHttpServer::Snapshot LoopbackHttpServer::lookup(const QString& path, const QByteArray& range)
{
    QMutexLocker lock(&mutex_);
    // Every request is recorded, found or not, with its Range value or an empty one.
    requests_.append(path);
    ranges_[path].append(range);
    Snapshot snapshot;
    // The behaviour and body are copied under the lock, so later setter calls cannot change a
    // response being sent.
    snapshot.behaviour = behaviours_.value(path);
    // An explicit body wins over served folders, which are tried in the order they were added.
    if (auto it = bodies_.constFind(path); it != bodies_.constEnd()) {
        snapshot.found = true;
        snapshot.body = *it;
        return snapshot;
    }
    for (const auto& [prefix, folder] : directories_) {
        if (!path.startsWith(prefix)) continue;
        const QString relative = path.mid(prefix.size());
        // Empty paths and paths with a ".." segment are skipped, so a request cannot leave the
        // served folder.
        if (relative.isEmpty() || relative.split('/').contains(QStringLiteral(".."))) continue;
        QFile file(folder + '/' + relative);
        if (file.open(QIODevice::ReadOnly)) {
            snapshot.found = true;
            snapshot.body = file.readAll();
            return snapshot;
        }
    }
    return snapshot;
}

void LoopbackHttpServer::handle(QTcpSocket* socket, const QByteArray& request)
{
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray method = requestLine.value(0);
    // The path is percent-decoded and its query dropped, so "/a%20b?x=1" looks up "/a b".
    QString path = QUrl::fromPercentEncoding(requestLine.value(1));
    if (const qsizetype query = path.indexOf('?'); query >= 0) path.truncate(query);
    QByteArray range;
    for (const QByteArray& line : request.split('\n')) {
        // The last Range line wins; its name is matched in any case, and the value is trimmed of
        // spaces and the trailing carriage return.
        if (line.toLower().startsWith("range:")) range = line.mid(6).trimmed();
    }
    const Snapshot s = lookup(path, range);
    const Behaviour& b = s.behaviour;

    // A redirect is sent whether or not a body exists for the path.
    if (b.status == 302) {
        socket->write(header(302, QList<std::pair<QByteArray, QByteArray>>{
                                      {"Location", b.location.toUtf8()}, {"Content-Length", "0"}}
                                      + b.headers));
        socket->disconnectFromHost();
        return;
    }
    if (b.status != 200 || !s.found) {
        // A non-200 status that was set is sent as is; with the normal status and nothing found,
        // the answer is 404.
        const int status = b.status != 200 ? b.status : 404;
        const QByteArray body = reasonPhrase(status) + '\n';
        socket->write(header(status, {{"Content-Type", "text/plain"},
                                      {"Content-Length", QByteArray::number(body.size())}}));
        socket->write(body);
        socket->disconnectFromHost();
        return;
    }

    QByteArray body = s.body;
    int status = 200;
    QList<std::pair<QByteArray, QByteArray>> fields{{"Content-Type", "application/octet-stream"}};
    // "bytes=N-": the rest of the body from N.
    if (range.startsWith("bytes=") && range.endsWith('-') && !b.ignoreRange) {
        bool ok = false;
        // Takes the digits between "bytes=" and the final '-', so "bytes=100-" gives 100; a range
        // with an end never reaches here and gets the whole body with 200.
        const qint64 from = range.mid(6, range.size() - 7).toLongLong(&ok);
        if (ok && from >= body.size()) {
            socket->write(header(416, {{"Content-Range", "bytes */" + QByteArray::number(body.size())},
                                       {"Content-Length", "0"}}));
            socket->disconnectFromHost();
            return;
        }
        if (ok) {
            status = 206;
            // For a 10-byte body and "bytes=4-", this sends 206, "bytes 4-9/10" and the last 6
            // bytes.
            fields.append({"Content-Range", "bytes " + QByteArray::number(from) + '-'
                                                + QByteArray::number(body.size() - 1) + '/'
                                                + QByteArray::number(body.size())});
            body = body.mid(from);
        }
    }
    fields += b.headers;
    // Content-Length is the size after any range cut, so under dropAfter it promises more bytes
    // than are sent.
    if (!b.omitLength) fields.append({"Content-Length", QByteArray::number(body.size())});
    socket->write(header(status, fields));
    // HEAD gets the same status and headers with no body.
    if (method == "HEAD") {
        socket->disconnectFromHost();
        return;
    }
    if (b.truncateTo >= 0) body.truncate(b.truncateTo);
    if (b.dropAfter >= 0) {
        // The count is the bytes actually written, the smaller of dropAfter and the body size.
        countSent(path, qMin(b.dropAfter, qint64(body.size())));
        socket->write(body.left(b.dropAfter));
        // Flushing hands the bytes to the socket before the abort is scheduled.
        socket->flush();
        // Give the bytes time to leave, then cut the connection without a proper close.
        QTimer::singleShot(50, socket, [socket] { socket->abort(); });
        return;
    }
    if (b.endless) {
        sendRepeated(socket, body, [this, path](qint64 bytes) { countSent(path, bytes); });
        return;
    }
    if (b.chunkBytes > 0) {
        sendThrottled(socket, body, b.chunkBytes, b.intervalMs,
                      [this, path](qint64 bytes) { countSent(path, bytes); });
        return;
    }
    // Plain answers count the whole body at once and close after writing it.
    countSent(path, body.size());
    socket->write(body);
    socket->disconnectFromHost();
}
