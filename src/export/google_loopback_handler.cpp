#include "export/google_loopback_handler.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <llhttp.h>

namespace {

const QString kNoRefreshToken =
    QStringLiteral("No refresh token returned. Ensure your OAuth consent screen requests offline "
                   "access and is configured as a Desktop app.");

QByteArray successPage()
{
    const QByteArray html = QByteArrayLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Authorization "
        "successful.</title></head><body><p>Application has successfully obtained access "
        "credentials</p><p>This window can be closed now.</p></body></html>");
    return QByteArrayLiteral("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                             "Cache-Control: no-store\r\nConnection: close\r\nContent-Length: ") +
           QByteArray::number(html.size()) + "\r\n\r\n" + html;
}

QByteArray failurePage()
{
    return QByteArrayLiteral("HTTP/1.1 500 Internal Server Error\r\nCache-Control: no-store\r\n"
                             "Connection: close\r\nContent-Length: 0\r\n\r\n");
}

} // namespace

// One connection's request head, read through llhttp.
struct GoogleLoopbackHandler::Client {
    llhttp_t parser;
    QByteArray target;
    bool headComplete = false;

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

GoogleLoopbackHandler::GoogleLoopbackHandler(QString expectedState, QObject *parent)
    : GoogleTokenHandler(parent), m_expectedState(std::move(expectedState))
{
    connect(&m_ipv4, &QTcpServer::newConnection, this, [this] { acceptFrom(m_ipv4); });
    connect(&m_ipv6, &QTcpServer::newConnection, this, [this] { acceptFrom(m_ipv6); });
}

GoogleLoopbackHandler::~GoogleLoopbackHandler()
{
    stopListening();
}

bool GoogleLoopbackHandler::listen()
{
    if (!m_ipv4.listen(QHostAddress::LocalHost, 0)) {
        settle(QStringLiteral("Could not wait for the browser on this computer: %1")
                   .arg(m_ipv4.errorString()));
        return false;
    }
    m_port = m_ipv4.serverPort();
    // "localhost" may lead the browser to either loopback address; the second
    // one is a convenience where the system has it.
    m_ipv6.listen(QHostAddress::LocalHostIPv6, m_port);
    return true;
}

bool GoogleLoopbackHandler::isListening() const
{
    return m_ipv4.isListening() || m_ipv6.isListening();
}

quint16 GoogleLoopbackHandler::port() const
{
    return m_port;
}

QString GoogleLoopbackHandler::callback() const
{
    return QStringLiteral("http://localhost:%1").arg(port());
}

void GoogleLoopbackHandler::fail(const QString &error)
{
    settle(error);
}

void GoogleLoopbackHandler::acceptFrom(QTcpServer &server)
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        if (m_requestTaken) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_clients.insert(socket, std::make_shared<Client>());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            if (socket != m_browser) {
                m_clients.remove(socket);
                socket->deleteLater();
            }
        });
    }
}

void GoogleLoopbackHandler::readFrom(QTcpSocket *socket)
{
    const std::shared_ptr<Client> client = m_clients.value(socket);
    if (!client || m_requestTaken) {
        return;
    }
    const QByteArray data = socket->readAll();
    const llhttp_errno_t result =
        llhttp_execute(&client->parser, data.constData(), static_cast<size_t>(data.size()));
    if (client->headComplete) {
        takeRequest(socket,
                    QByteArray(llhttp_method_name(
                        static_cast<llhttp_method_t>(llhttp_get_method(&client->parser)))),
                    client->target);
    } else if (result != HPE_OK) {
        takeRequest(socket, QByteArray(), QByteArray());
    }
}

void GoogleLoopbackHandler::takeRequest(QTcpSocket *socket, const QByteArray &method,
                                        const QByteArray &target)
{
    // Only the first request counts; whatever it brings ends the wait.
    m_requestTaken = true;
    m_browser = socket;
    stopListening();

    if (method != "GET") {
        settle(QStringLiteral("The browser returned from the consent page with a request "
                              "other than GET."));
        return;
    }
    const QUrlQuery query(QUrl::fromEncoded(target).query(QUrl::FullyEncoded));
    const auto value = [&query](const QString &key) {
        return query.queryItemValue(key, QUrl::FullyDecoded);
    };
    if (query.hasQueryItem(QStringLiteral("error"))) {
        settle(QStringLiteral("Error occurred while obtaining access credentials: ") +
               value(QStringLiteral("error")));
        return;
    }
    if (value(QStringLiteral("state")) != m_expectedState) {
        settle(QStringLiteral("The answer from the consent page does not belong to this "
                              "sign-in (its state differs)."));
        return;
    }
    m_code = value(QStringLiteral("code"));
    if (m_code.isEmpty()) {
        settle(QStringLiteral("The answer from the consent page carries no authorization code."));
        return;
    }
    // The flow decodes the code once more, so it gets it in its encoded form.
    emit callbackReceived(
        {{QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(m_code))},
         {QStringLiteral("state"), m_expectedState}});
}

QString GoogleLoopbackHandler::refusal(const GoogleTokens &tokens) const
{
    return tokens.refreshToken.isEmpty() ? kNoRefreshToken : QString();
}

void GoogleLoopbackHandler::onSettled()
{
    stopListening();
    if (m_browser) {
        QTcpSocket *browser = m_browser;
        m_browser = nullptr;
        m_clients.remove(browser);
        // The socket outlives this handler until the answer has gone out.
        browser->disconnect(this);
        browser->setParent(nullptr);
        connect(browser, &QTcpSocket::disconnected, browser, &QObject::deleteLater);
        browser->write(error().isEmpty() ? successPage() : failurePage());
        browser->disconnectFromHost();
    }
}

void GoogleLoopbackHandler::stopListening()
{
    m_ipv4.close();
    m_ipv6.close();
    for (auto it = m_clients.begin(); it != m_clients.end();) {
        if (it.key() == m_browser) {
            ++it;
            continue;
        }
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
        it = m_clients.erase(it);
    }
}
