/*
 * Accepts loopback connections and gives each an entry in tunnels and a second socket towards the
 * target. Bytes from the client are collected until the request head is complete; the head is then
 * refused or starts the connect. Once the target is reached, the two sockets pass data to each
 * other and the entry counts it. Everything runs on Qt signals, so the event loop must be running.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

// A company proxy on loopback as https addresses meet it: it takes CONNECT
// requests only, opens the tunnel they name and records what passed through.
// It never leaves this computer: a tunnel to any other host is refused (502)
// without even a name lookup.
class ConnectProxy : public QObject {
public:
    struct Tunnel {
        QByteArray requestLine; // "CONNECT 127.0.0.1:4443 HTTP/1.1"
        bool opened = false;    // the target was reached
        qint64 bytesUp = 0;     // from the client to the target
        qint64 bytesDown = 0;   // back
    };

    // In arrival order, one per connection to the proxy.
    QList<Tunnel> tunnels;

    // Port 0 lets the system pick a free port, so address() is meaningful only after this has
    // returned true.
    bool start()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, hence the loop.
            while (QTcpSocket *client = m_server.nextPendingConnection()) {
                serve(client);
            }
        });
        return m_server.listen(QHostAddress::LocalHost, 0);
    }

    // The value for https_proxy.
    QByteArray address() const
    {
        return "http://127.0.0.1:" + QByteArray::number(m_server.serverPort());
    }

private:
    void serve(QTcpSocket *client)
    {
        // The handlers keep the index, not a reference, because a later append may move the
        // entries in memory. Entries must not be removed while connections live.
        const qsizetype index = tunnels.size();
        tunnels.append(Tunnel{});
        // A child of the client socket, so it is deleted together with it.
        auto *target = new QTcpSocket(client);
        // What the client sent before the tunnel opened.
        struct Pending {
            QByteArray bytes;
            bool headRead = false;
        };
        auto pending = std::make_shared<Pending>();
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
        connect(client, &QTcpSocket::readyRead, this, [this, client, target, pending, index] {
            const QByteArray data = client->readAll();
            if (target->state() == QAbstractSocket::ConnectedState) {
                tunnels[index].bytesUp += data.size();
                target->write(data);
                return;
            }
            pending->bytes.append(data);
            // Waits for the blank line that ends the head. Once the head is read, further bytes
            // are only stored until the target connects.
            if (pending->headRead || !pending->bytes.contains("\r\n\r\n")) {
                return;
            }
            pending->headRead = true;
            const QByteArray line = pending->bytes.left(pending->bytes.indexOf("\r\n"));
            tunnels[index].requestLine = line;
            const QList<QByteArray> parts = line.split(' ');
            const QByteArray authority = parts.value(1);
            // The last colon separates the port, since an IPv6 host has colons of its own.
            const qsizetype colon = authority.lastIndexOf(':');
            if (parts.value(0) != "CONNECT" || colon < 0) {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            // Drops the head and its four closing bytes; what is left was meant for the target.
            pending->bytes.remove(0, pending->bytes.indexOf("\r\n\r\n") + 4);
            QByteArray host = authority.left(colon);
            if (host.startsWith('[')) {
                // For [::1], five characters long, this takes three from position 1 and gives ::1.
                host = host.mid(1, host.size() - 2);
            }
            const QHostAddress address(QString::fromLatin1(host));
            // Only numeric addresses parse, so a host name gives a null address and is refused
            // here too, localhost included.
            if (!address.isLoopback()) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            target->connectToHost(address, authority.mid(colon + 1).toUShort());
        });
        connect(target, &QTcpSocket::connected, this, [this, client, target, pending, index] {
            tunnels[index].opened = true;
            client->write("HTTP/1.1 200 Connection established\r\n\r\n");
            // Bytes that came early are counted here, as the client's handler counts only those
            // arriving once the target is connected.
            tunnels[index].bytesUp += pending->bytes.size();
            target->write(pending->bytes);
            pending->bytes.clear();
        });
        connect(target, &QTcpSocket::readyRead, this, [this, client, target, index] {
            const QByteArray data = target->readAll();
            tunnels[index].bytesDown += data.size();
            client->write(data);
        });
        // Also runs when the target closes an open tunnel; a 502 would then land in the tunnelled
        // data, so it is sent only if the tunnel never opened.
        connect(target, &QTcpSocket::errorOccurred, this, [this, client, index] {
            if (!tunnels[index].opened) {
                client->write("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n");
            }
            client->disconnectFromHost();
        });
    }

    QTcpServer m_server;
};
