#include "export/google_loopback_listener.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <llhttp.h>

namespace {

QByteArray answer(const QByteArray &status, const QByteArray &type, const QByteArray &body)
{
    QByteArray head = "HTTP/1.1 " + status + "\r\n";
    if (!body.isEmpty()) {
        head += "Content-Type: " + type + "\r\n";
    }
    return head + "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

QByteArray successPage()
{
    return answer("200 OK", "text/html; charset=utf-8",
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Authorization "
                  "successful.</title></head><body><p>Application has successfully obtained "
                  "access credentials</p><p>This window can be closed now.</p></body></html>");
}

} // namespace

// One connection's request head, read through llhttp.
struct GoogleLoopbackListener::Client {
    llhttp_t parser;
    QByteArray target;
    qsizetype headBytes = 0;
    bool headComplete = false;
    bool answered = false;
    QTimer *headTimer = nullptr; // a child of the socket

    Client()
    {
        llhttp_init(&parser, HTTP_REQUEST, &settings());
        parser.data = this;
    }

    static const llhttp_settings_t &settings()
    {
        static const llhttp_settings_t s = [] {
            llhttp_settings_t init;
            llhttp_settings_init(&init);
            init.on_url = [](llhttp_t *p, const char *at, size_t length) {
                static_cast<Client *>(p->data)->target.append(at, static_cast<qsizetype>(length));
                return 0;
            };
            init.on_headers_complete = [](llhttp_t *p) {
                static_cast<Client *>(p->data)->headComplete = true;
                return static_cast<int>(HPE_PAUSED);
            };
            return init;
        }();
        return s;
    }
};

GoogleLoopbackListener::GoogleLoopbackListener(QString expectedState, QHostAddress ipv6,
                                               QObject *parent)
    : QObject(parent), m_expectedState(std::move(expectedState)), m_ipv6Address(std::move(ipv6))
{
    connect(&m_ipv4, &QTcpServer::newConnection, this, [this] { acceptFrom(m_ipv4); });
    connect(&m_ipv6, &QTcpServer::newConnection, this, [this] { acceptFrom(m_ipv6); });
}

GoogleLoopbackListener::~GoogleLoopbackListener()
{
    finish(false);
}

bool GoogleLoopbackListener::listen()
{
    if (!m_ipv4.listen(QHostAddress::LocalHost, 0)) {
        m_error = QStringLiteral("Could not wait for the browser on this computer: %1")
                      .arg(m_ipv4.errorString());
        return false;
    }
    const quint16 port = m_ipv4.serverPort();
    const bool bothLoopbacks = m_ipv6.listen(m_ipv6Address, port);
    m_redirectUri =
        QStringLiteral("http://%1:%2")
            .arg(bothLoopbacks ? QStringLiteral("localhost") : QStringLiteral("127.0.0.1"))
            .arg(port);
    return true;
}

bool GoogleLoopbackListener::isListening() const
{
    return m_ipv4.isListening() || m_ipv6.isListening();
}

void GoogleLoopbackListener::fail(const QString &error)
{
    decide(error);
}

void GoogleLoopbackListener::acceptFrom(QTcpServer &server)
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        if (m_decided || m_clients.size() >= maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto client = std::make_shared<Client>();
        client->headTimer = new QTimer(socket);
        client->headTimer->setSingleShot(true);
        connect(client->headTimer, &QTimer::timeout, this, [this, socket] { forget(socket); });
        client->headTimer->start(headTimeout);
        m_clients.insert(socket, client);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket != m_browser) {
                forget(socket);
            }
        });
    }
}

void GoogleLoopbackListener::readFrom(QTcpSocket *socket)
{
    const std::shared_ptr<Client> client = m_clients.value(socket);
    if (!client || client->answered || m_decided) {
        return;
    }
    // Reads no further than the bound, so that an endless head costs nothing.
    const QByteArray data = socket->read(maxHeadBytes - client->headBytes);
    client->headBytes += data.size();
    const llhttp_errno_t result =
        llhttp_execute(&client->parser, data.constData(), static_cast<size_t>(data.size()));
    if (client->headComplete) {
        client->headTimer->stop();
        takeRequest(socket,
                    QByteArray(llhttp_method_name(
                        static_cast<llhttp_method_t>(llhttp_get_method(&client->parser)))),
                    client->target);
    } else if (result != HPE_OK) {
        refuse(socket, "400 Bad Request", "This is not an HTTP request.");
    } else if (client->headBytes >= maxHeadBytes) {
        refuse(socket, "431 Request Header Fields Too Large", "The request head is too long.");
    }
}

void GoogleLoopbackListener::takeRequest(QTcpSocket *socket, const QByteArray &method,
                                         const QByteArray &target)
{
    const QUrlQuery query(QUrl::fromEncoded(target).query(QUrl::FullyEncoded));
    const auto value = [&query](const QString &key) {
        return query.queryItemValue(key, QUrl::FullyDecoded);
    };
    // Any program on this computer can reach the port; only the browser knows
    // the state of the consent address.
    if (value(QStringLiteral("state")) != m_expectedState) {
        refuse(socket, "400 Bad Request",
               "This address only takes the answer to the sign-in that opened it.");
        return;
    }
    m_browser = socket;
    if (method != "GET") {
        decide(QStringLiteral("The browser returned from the consent page with a request other "
                              "than GET."));
        return;
    }
    if (query.hasQueryItem(QStringLiteral("error"))) {
        decide(QStringLiteral("Error occurred while obtaining access credentials: ") +
               value(QStringLiteral("error")));
        return;
    }
    m_code = value(QStringLiteral("code"));
    if (m_code.isEmpty()) {
        decide(QStringLiteral("The answer from the consent page carries no authorization code."));
        return;
    }
    decide({});
}

void GoogleLoopbackListener::refuse(QTcpSocket *socket, const QByteArray &status,
                                    const QByteArray &text)
{
    const std::shared_ptr<Client> client = m_clients.value(socket);
    client->answered = true;
    client->headTimer->stop();
    socket->write(answer(status, "text/plain; charset=utf-8", text));
    // Counted among the connections until it has gone.
    socket->disconnectFromHost();
}

void GoogleLoopbackListener::decide(const QString &error)
{
    if (m_decided) {
        return;
    }
    m_decided = true;
    m_error = error;
    if (!error.isEmpty()) {
        m_code.clear();
    }
    stopListening();
    QMetaObject::invokeMethod(this, &GoogleLoopbackListener::decided, Qt::QueuedConnection);
}

void GoogleLoopbackListener::finish(bool succeeded)
{
    if (m_finished) {
        return;
    }
    m_finished = true;
    stopListening();
    if (!m_browser) {
        return;
    }
    QTcpSocket *browser = std::exchange(m_browser, nullptr);
    m_clients.remove(browser);
    // The socket outlives this listener until the answer has gone out.
    browser->disconnect(this);
    browser->setParent(nullptr);
    if (browser->state() != QAbstractSocket::ConnectedState) {
        browser->deleteLater();
        return;
    }
    connect(browser, &QTcpSocket::disconnected, browser, &QObject::deleteLater);
    browser->write(succeeded ? successPage() : answer("500 Internal Server Error", {}, {}));
    browser->disconnectFromHost();
}

void GoogleLoopbackListener::stopListening()
{
    m_ipv4.close();
    m_ipv6.close();
    const QList<QTcpSocket *> sockets = m_clients.keys();
    for (QTcpSocket *socket : sockets) {
        if (socket != m_browser) {
            forget(socket);
        }
    }
}

void GoogleLoopbackListener::forget(QTcpSocket *socket)
{
    m_clients.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
