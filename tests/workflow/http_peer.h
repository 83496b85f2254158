/*
 * Gathers the bytes that arrive on a socket until a whole request is there, records it, and queues
 * an answer built from the response set at that moment. A test sets the response, runs its client
 * and then inspects the recorded requests. Receiving and answering both hang on Qt signals and
 * timers, so nothing moves unless the event loop of this thread runs.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

// A small HTTP/1.1 server on a free loopback port that answers every request
// with a canned response, optionally after a delay, and keeps what it received.
class HttpPeer : public QObject {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;

        QByteArray header(const QByteArray &name) const
        {
            for (const auto &h : headers) {
                if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                    return h.second;
                }
            }
            return {};
        }
    };

    struct Response {
        int status = 200;
        QByteArray contentType; // no header when empty
        QByteArray body;
        int delayMs = 0;
    };

    HttpPeer()
    {
        // Port 0 lets the system pick a free port, which port() then reports.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
    }

    Response response;
    QList<Request> requests;
    // When set, answers are held back until this many requests wait at once, so a
    // test sees overlapping requests here rather than by timing them.
    int answerWhenWaiting = 0;
    // The most requests that waited for their answer at the same time.
    int mostWaiting = 0;

private:
    void read(QTcpSocket *socket)
    {
        // A request can arrive in several pieces, so the bytes read so far are kept per socket.
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            return;
        }
        Request request;
        // Splitting at the line feed leaves a carriage return on the lines, which trimmed()
        // removes further down.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.append(
                    {lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
                if (request.headers.last().first.compare("content-length", Qt::CaseInsensitive) ==
                    0) {
                    length = request.headers.last().second.toLongLong();
                }
            }
        }
        // The 4 is the blank line's "\r\n\r\n": with end at 100 and a length of 20, 124 bytes are
        // needed. Until then the buffer stays whole and the headers are parsed again on the next
        // read.
        if (buffer.size() < end + 4 + length) {
            return;
        }
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        requests.append(request);

        // Copied now, so a test that changes the response later does not alter this answer.
        const Response r = response;
        // Turns null once the socket is deleted after a disconnect, which may happen before a
        // delayed answer is due.
        QPointer<QTcpSocket> guard(socket);
        mostWaiting = std::max(mostWaiting, ++m_waiting);
        m_held.append([this, guard, r] {
            QTimer::singleShot(r.delayMs, this, [this, guard, r] {
                // Counted down before the guard is checked, so a client that has gone does not
                // stay counted as waiting.
                --m_waiting;
                if (!guard) {
                    return;
                }
                QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\n";
                if (!r.contentType.isEmpty()) {
                    out += "Content-Type: " + r.contentType + "\r\n";
                }
                out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n\r\n" + r.body;
                guard->write(out);
            });
        });
        // With the default 0 an answer is released at once. With 3, the first two requests are
        // held and the third releases all three.
        if (m_waiting >= answerWhenWaiting) {
            // The list is emptied before the answers run, so none of them is released twice.
            for (const auto &answer : std::exchange(m_held, {})) {
                answer();
            }
        }
    }

    QTcpServer m_server;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<std::function<void()>> m_held;
    int m_waiting = 0;
};
