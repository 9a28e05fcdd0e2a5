#include "app/support/InstanceActivation.h"

#include "core/support/AppPaths.h"

#include <QCryptographicHash>
#include <QLocalSocket>

namespace {

constexpr int answerTimeout = 2000;
const QByteArray activateRequest("activate\n");

} // namespace

InstanceActivation::InstanceActivation(QObject* parent)
    : QObject(parent)
{
    QLocalServer::removeServer(serverName());
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(serverName());
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine()) return;
                if (socket->readLine() == activateRequest) emit activationRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool InstanceActivation::activateRunning()
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(answerTimeout)) return false;
    socket.write(activateRequest);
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
    return QStringLiteral("orvane-") + QString::fromLatin1(hash.toHex().left(24));
}
