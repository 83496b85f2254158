#include "workflow/tcp_sender.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr auto writeLimit = std::chrono::seconds(60);

} // namespace

void sendOverTcp(const QString &host, quint16 port, const QByteArray &bytes,
                 std::chrono::milliseconds connectLimit, std::function<void(bool)> done)
{
    auto *socket = new QTcpSocket();
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    auto finished = std::make_shared<bool>(false);
    auto finish = [socket, finished, done = std::move(done)](bool ok) {
        if (*finished) {
            return;
        }
        *finished = true;
        if (done) {
            done(ok);
        }
        socket->abort();
        socket->deleteLater();
    };
    QObject::connect(timer, &QTimer::timeout, socket, [finish] { finish(false); });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket,
                     [finish](QAbstractSocket::SocketError) { finish(false); });
    QObject::connect(socket, &QAbstractSocket::connected, socket, [socket, timer, bytes] {
        timer->start(writeLimit);
        if (bytes.isEmpty()) {
            socket->disconnectFromHost();
        } else {
            socket->write(bytes);
        }
    });
    QObject::connect(socket, &QAbstractSocket::bytesWritten, socket, [socket](qint64) {
        if (socket->bytesToWrite() == 0) {
            // Sends what is left and closes once it is out.
            socket->disconnectFromHost();
        }
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket,
                     [socket, finish] { finish(socket->bytesToWrite() == 0); });
    timer->start(connectLimit);
    socket->connectToHost(host, port);
}
