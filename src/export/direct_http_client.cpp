#include "export/direct_http_client.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <QCoro/QCoroSignal>

#include <llhttp.h>

namespace {

QString originOf(const QUrl &url)
{
    const bool tls = url.scheme() == QLatin1String("https");
    return QStringLiteral("%1://%2:%3")
        .arg(url.scheme(), url.host(QUrl::FullyEncoded))
        .arg(url.port(tls ? 443 : 80));
}

QByteArray requestHead(const QByteArray &verb, const QUrl &url,
                       const DirectHttpClient::Headers &headers, qsizetype bodySize)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) {
        target = "/";
    }
    if (url.hasQuery()) {
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    }
    QByteArray head = verb + ' ' + target + " HTTP/1.1\r\nHost: " +
                      url.authority(QUrl::FullyEncoded | QUrl::RemoveUserInfo).toLatin1() + "\r\n";
    for (const auto &[name, value] : headers) {
        head += name + ": " + value + "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n\r\n";
    return head;
}

bool idempotent(const QByteArray &verb)
{
    return verb == "GET" || verb == "PUT" || verb == "DELETE" || verb == "HEAD";
}

} // namespace

// The answer to the request in flight, read through llhttp.
struct DirectHttpClient::Exchange {
    llhttp_t parser;
    HttpAnswer answer;
    bool answerStarted = false;
    bool complete = false;
    bool settled = false;

    Exchange()
    {
        llhttp_init(&parser, HTTP_RESPONSE, &settings());
        parser.data = this;
    }

    static const llhttp_settings_t &settings()
    {
        static const llhttp_settings_t s = [] {
            llhttp_settings_t init;
            llhttp_settings_init(&init);
            init.on_status = [](llhttp_t *p, const char *at, size_t length) {
                static_cast<Exchange *>(p->data)->answer.reason +=
                    QString::fromUtf8(at, static_cast<qsizetype>(length));
                return 0;
            };
            init.on_body = [](llhttp_t *p, const char *at, size_t length) {
                static_cast<Exchange *>(p->data)->answer.body.append(
                    at, static_cast<qsizetype>(length));
                return 0;
            };
            // Stops at the end of the answer: anything after it is no answer
            // to this request.
            init.on_message_complete = [](llhttp_t *p) {
                auto *exchange = static_cast<Exchange *>(p->data);
                exchange->complete = true;
                exchange->answer.status = p->status_code;
                return static_cast<int>(HPE_PAUSED);
            };
            return init;
        }();
        return s;
    }
};

DirectHttpClient::DirectHttpClient(std::chrono::milliseconds transferTimeout, QObject *parent)
    : QObject(parent)
{
    m_idle.setSingleShot(true);
    m_idle.setInterval(transferTimeout);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_exchange && !m_exchange->settled) {
            fail({}, true);
        }
    });
}

DirectHttpClient::~DirectHttpClient()
{
    drop();
}

QCoro::Task<HttpAnswer> DirectHttpClient::send(QByteArray verb, QUrl url, Headers headers,
                                               QByteArray body)
{
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        HttpAnswer unknown;
        unknown.transportError = QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme());
        co_return unknown;
    }
    const QByteArray head = requestHead(verb, url, headers, body.size());
    const bool reused = connectedTo(url);
    HttpAnswer answer = co_await exchange(url, head, body);
    // A kept-alive connection may have been closed by the peer while idle; the
    // request then fails before any answer, and a fresh connection is tried once.
    if (reused && idempotent(verb) && answer.status == 0 && !answer.timedOut &&
        !m_exchange->answerStarted) {
        answer = co_await exchange(url, head, body);
    }
    co_return answer;
}

QCoro::Task<HttpAnswer> DirectHttpClient::exchange(QUrl url, QByteArray head, QByteArray body)
{
    m_exchange = std::make_unique<Exchange>();
    if (!connectedTo(url)) {
        open(url);
    }
    // A connection that fails at once has settled the exchange already.
    if (m_socket) {
        m_socket->write(head);
        m_socket->write(body);
        m_idle.start();
    }
    // `settled` is always queued, so it cannot come before this wait.
    co_await qCoro(this, &DirectHttpClient::settled);
    co_return std::move(m_exchange->answer);
}

bool DirectHttpClient::connectedTo(const QUrl &url) const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
           m_origin == originOf(url);
}

void DirectHttpClient::open(const QUrl &url)
{
    drop();
    m_origin = originOf(url);
    const auto progress = [this] {
        if (m_exchange && !m_exchange->settled) {
            m_idle.start();
        }
    };
    auto *tls = url.scheme() == QLatin1String("https") ? new QSslSocket(this) : nullptr;
    m_socket = tls ? tls : new QTcpSocket(this);
    // Connected before connecting: a failure may be announced at once.
    if (tls) {
        connect(tls, &QSslSocket::encrypted, this, progress);
    }
    connect(m_socket, &QAbstractSocket::connected, this, progress);
    connect(m_socket, &QIODevice::bytesWritten, this, progress);
    connect(m_socket, &QIODevice::readyRead, this, &DirectHttpClient::read);
    connect(m_socket, &QAbstractSocket::errorOccurred, this,
            [this](QAbstractSocket::SocketError) { closed(m_socket->errorString()); });
    connect(m_socket, &QAbstractSocket::disconnected, this,
            [this] { closed(QStringLiteral("Connection closed")); });
    if (tls) {
        tls->connectToHostEncrypted(url.host(), static_cast<quint16>(url.port(443)));
    } else {
        m_socket->connectToHost(url.host(), static_cast<quint16>(url.port(80)));
    }
}

void DirectHttpClient::drop()
{
    if (!m_socket) {
        return;
    }
    // The socket may be the sender of the signal being handled.
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

void DirectHttpClient::read()
{
    const QByteArray data = m_socket->readAll();
    if (!m_exchange || m_exchange->settled) {
        // Bytes nobody asked for: the connection no longer follows the protocol.
        drop();
        return;
    }
    m_idle.start();
    m_exchange->answerStarted = true;
    const llhttp_errno_t result =
        llhttp_execute(&m_exchange->parser, data.constData(), static_cast<size_t>(data.size()));
    if (m_exchange->complete) {
        const bool trailing =
            llhttp_get_error_pos(&m_exchange->parser) != data.constData() + data.size();
        if (trailing || !llhttp_should_keep_alive(&m_exchange->parser)) {
            drop();
        }
        settle();
    } else if (result != HPE_OK) {
        fail(QStringLiteral("The answer is not HTTP: %1")
                 .arg(QString::fromLatin1(llhttp_get_error_reason(&m_exchange->parser))));
    }
}

void DirectHttpClient::closed(const QString &why)
{
    if (!m_exchange || m_exchange->settled) {
        drop();
        return;
    }
    // An answer without a length ends where the connection does.
    if (m_exchange->answerStarted) {
        llhttp_finish(&m_exchange->parser);
    }
    if (m_exchange->complete) {
        drop();
        settle();
        return;
    }
    fail(why);
}

void DirectHttpClient::settle()
{
    m_idle.stop();
    m_exchange->settled = true;
    QMetaObject::invokeMethod(this, &DirectHttpClient::settled, Qt::QueuedConnection);
}

void DirectHttpClient::fail(const QString &why, bool timedOut)
{
    m_exchange->answer = HttpAnswer{};
    m_exchange->answer.timedOut = timedOut;
    m_exchange->answer.transportError = why;
    drop();
    settle();
}
