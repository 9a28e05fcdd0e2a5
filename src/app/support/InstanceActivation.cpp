/*
 * Keeps one running instance per profile folder over a local socket whose name comes from a hash
 * of that folder. The first instance listens. A later start connects and sends the activate line,
 * then one encoded file URL per line, then an empty line, and waits for the listener to hang up.
 * For each connection the listener collects lines and drops the connection if its first line is
 * not the activate request. On the empty line it emits the local files and disconnects.
 */
#include "app/support/InstanceActivation.h"

#include "core/support/AppPaths.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QUrl>

#include <memory>

namespace {

constexpr int answerTimeout = 2000;
// The request: this line, then one line per file (its encoded file URL, so that any name fits
// on a line), then an empty line.
const QByteArray activateRequest("activate\n");

} // namespace

InstanceActivation::InstanceActivation(QObject* parent)
    : QObject(parent)
{
    QLocalServer::removeServer(serverName());
    // Only the same user may connect to the socket.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(serverName());
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // Each connection gets its own buffer, shared with its readyRead handler, because one
            // request can arrive over several readyRead calls.
            auto lines = std::make_shared<QList<QByteArray>>();
            connect(socket, &QLocalSocket::readyRead, this, [this, socket, lines] {
                while (socket->canReadLine()) {
                    const QByteArray line = socket->readLine();
                    // readLine keeps the line feed, so the first line must equal "activate\n"
                    // exactly.
                    if (lines->isEmpty() && line != activateRequest) {
                        socket->disconnectFromServer();
                        return;
                    }
                    if (line != "\n") {
                        // chopped(1) strips the line feed before the URL is stored.
                        lines->append(line.chopped(1));
                        continue;
                    }
                    QStringList files;
                    // mid(1) skips the activate line. URLs that are not local files are dropped.
                    for (const QByteArray& url : lines->mid(1)) {
                        const QUrl file = QUrl::fromEncoded(url);
                        if (file.isLocalFile()) files << file.toLocalFile();
                    }
                    emit activationRequested(files);
                    socket->disconnectFromServer();
                    return;
                }
            });
        }
    });
}

bool InstanceActivation::activateRunning(const QStringList& files)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    // Returns false when nothing is listening within two seconds.
    if (!socket.waitForConnected(answerTimeout)) return false;
    QByteArray request = activateRequest;
    for (const QString& file : files) request += QUrl::fromLocalFile(file).toEncoded() + '\n';
    socket.write(request + '\n');
    if (!socket.waitForBytesWritten(answerTimeout)) return false;
    // The running instance hangs up once it has taken the request.
    return socket.state() == QLocalSocket::UnconnectedState
        || socket.waitForDisconnected(answerTimeout);
}

QString InstanceActivation::serverName()
{
    // One name per profile folder, short enough for a socket path.
    const QByteArray hash = QCryptographicHash::hash(AppPaths::supportDirectory().toUtf8(),
                                                     QCryptographicHash::Sha256);
    // The first 24 hex characters, 12 of the hash's 32 bytes, keep the name short.
    return QStringLiteral("orvane-") + QString::fromLatin1(hash.toHex().left(24));
}
