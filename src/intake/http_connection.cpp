#include "intake/http_connection.h"

#include "intake/request_budget.h"

#include <QPointer>
#include <QTcpSocket>

#include <algorithm>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#include <sys/socket.h>
#endif

namespace {

// Input is taken from the socket in pieces of this size, and the socket keeps at
// most this much unread, so a client that sends faster than it is answered is
// held back by TCP rather than by our memory.
constexpr qint64 kReadChunk = 64 * 1024;
// Answers waiting to be sent beyond this stop the parsing of further requests
// until the client reads them.
constexpr qint64 kMaxPendingOutput = 1024 * 1024;

HttpConnection *connectionOf(llhttp_t *parser)
{
    return static_cast<HttpConnection *>(parser->data);
}

} // namespace

const llhttp_settings_t &HttpConnection::parserSettings()
{
    static const llhttp_settings_t settings = [] {
        llhttp_settings_t s;
        llhttp_settings_init(&s);
        s.on_message_begin = &HttpConnection::onMessageBegin;
        s.on_url = &HttpConnection::onUrl;
        s.on_header_field = &HttpConnection::onHeaderField;
        s.on_header_value = &HttpConnection::onHeaderValue;
        s.on_header_value_complete = &HttpConnection::onHeaderValueComplete;
        s.on_headers_complete = &HttpConnection::onHeadersComplete;
        s.on_body = &HttpConnection::onBody;
        s.on_message_complete = &HttpConnection::onMessageComplete;
        return s;
    }();
    return settings;
}

HttpConnection::HttpConnection(QTcpSocket *socket, HttpRequestHandler &handler,
                               const HttpLimits &limits, RequestBudget &budget, QObject *parent)
    : QObject(parent), m_socket(socket), m_plain(!socket->inherits("QSslSocket")),
      m_handler(handler), m_limits(limits), m_budget(budget)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadChunk);
    llhttp_init(&m_parser, HTTP_REQUEST, &parserSettings());
    m_parser.data = this;

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::processInput);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    restartTimer(m_limits.idleTimeout);
    m_idleSince.start();
    // A client that waited for room may have sent its request already, and the
    // socket may hold it without announcing it again.
    if (m_socket->bytesAvailable() > 0) {
        QMetaObject::invokeMethod(this, &HttpConnection::processInput, Qt::QueuedConnection);
    }
}

HttpConnection::~HttpConnection()
{
    m_socket->disconnect(this);
}

void HttpConnection::abort()
{
    finish();
}

bool HttpConnection::hasUnreadInput() const
{
    if (!m_input.isEmpty() || m_socket->bytesAvailable() > 0) {
        return true;
    }
#ifdef Q_OS_UNIX
    int pending = 0;
    return ::ioctl(static_cast<int>(m_socket->socketDescriptor()), FIONREAD, &pending) == 0 &&
           pending > 0;
#else
    return false;
#endif
}

bool HttpConnection::canBeDroppedForRoom() const
{
    return m_phase == Phase::request && !m_processing;
}

std::optional<qint64> HttpConnection::idleMs() const
{
    if (m_phase != Phase::idle || !m_input.isEmpty() || m_socket->bytesAvailable() > 0 ||
        m_socket->bytesToWrite() > 0) {
        return std::nullopt;
    }
    return m_idleSince.elapsed();
}

// ---- parser callbacks ------------------------------------------------------
// They only collect; decisions are taken in processInput, after llhttp has
// returned, because answering may close or drop this connection.

int HttpConnection::onMessageBegin(llhttp_t *parser)
{
    HttpConnection *self = connectionOf(parser);
    self->m_request = HttpRequest();
    self->m_field.clear();
    self->m_value.clear();
    self->m_inValue = false;
    self->m_headerLines = 0;
    return HPE_OK;
}

int HttpConnection::onUrl(llhttp_t *parser, const char *at, size_t length)
{
    HttpConnection *self = connectionOf(parser);
    self->m_request.target.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int HttpConnection::onHeaderField(llhttp_t *parser, const char *at, size_t length)
{
    HttpConnection *self = connectionOf(parser);
    self->m_field.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int HttpConnection::onHeaderValue(llhttp_t *parser, const char *at, size_t length)
{
    HttpConnection *self = connectionOf(parser);
    self->m_value.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int HttpConnection::onHeaderValueComplete(llhttp_t *parser)
{
    HttpConnection *self = connectionOf(parser);
    // Each line costs far more as an entry than as text: their number is
    // bounded on its own.
    if (++self->m_headerLines > self->m_limits.maxHeaderLines) {
        self->m_tooManyLines = true;
        llhttp_set_error_reason(parser, "too many header lines");
        return HPE_USER;
    }
    // Copies of their exact size: the buffers they were gathered in have grown
    // in steps.
    self->m_request.headers.append({QByteArrayView(self->m_field).toByteArray().toLower(),
                                    QByteArrayView(self->m_value).trimmed().toByteArray()});
    self->m_field.clear();
    self->m_value.clear();
    return HPE_OK;
}

int HttpConnection::onHeadersComplete(llhttp_t *parser)
{
    HttpConnection *self = connectionOf(parser);
    HttpRequest &request = self->m_request;
    request.method = llhttp_method_name(static_cast<llhttp_method_t>(parser->method));
    request.versionMajor = parser->http_major;
    request.versionMinor = parser->http_minor;
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.left(question);
    request.query = question < 0 ? QByteArray() : request.target.mid(question + 1);
    self->m_readingHead = false;
    self->m_pause = Pause::head;
    return HPE_PAUSED;
}

int HttpConnection::onBody(llhttp_t *parser, const char *at, size_t length)
{
    HttpConnection *self = connectionOf(parser);
    if (self->m_request.body.size() + static_cast<qint64>(length) > self->m_limits.maxBodyBytes) {
        self->m_bodyTooLarge = true;
        llhttp_set_error_reason(parser, "request body too large");
        return HPE_USER;
    }
    self->m_request.body.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int HttpConnection::onMessageComplete(llhttp_t *parser)
{
    HttpConnection *self = connectionOf(parser);
    self->m_keepAlive = llhttp_should_keep_alive(parser) != 0 && parser->upgrade == 0;
    self->m_pause = Pause::message;
    return HPE_PAUSED;
}

// ---- driving the parser ------------------------------------------------------

void HttpConnection::processInput()
{
    if (m_processing) {
        return;
    }
    QPointer<HttpConnection> guard(this);
    m_processing = true;
    const auto stillReading = [&] {
        return guard && (m_phase == Phase::idle || m_phase == Phase::request);
    };
    while (stillReading()) {
        if (m_socket->bytesToWrite() > kMaxPendingOutput) {
            break;
        }
        // After a pause the parser may have steps left that need no input
        // (a request without body completes right after its head).
        if (m_input.isEmpty() && !m_resumed) {
            // Only what the socket holds: asking for a whole chunk allocates one
            // every time, even when nothing is there.
            const qint64 available = std::min(m_socket->bytesAvailable(), kReadChunk);
            if (available <= 0) {
                break;
            }
            if (!m_budget.take(*this, available)) {
                refuse(503, QStringLiteral("The station is busy. Try again."));
                break;
            }
            m_input = m_socket->read(available);
            if (m_input.isEmpty()) {
                break;
            }
        }
        m_resumed = false;
        if (m_phase == Phase::idle && !m_input.isEmpty()) {
            m_phase = Phase::request;
            restartTimer(m_limits.idleTimeout);
        }
        if (!feedParser()) {
            break;
        }
    }
    if (guard) {
        m_processing = false;
        if (m_phase == Phase::lingering) {
            m_socket->readAll();
        } else if (m_phase == Phase::idle && m_input.isEmpty() && m_socket->bytesToWrite() == 0) {
            emit becameIdle();
        }
    }
}

// Runs the parser over the input up to its next pause; false when the request
// was refused.
bool HttpConnection::feedParser()
{
    const char *data = m_input.constData();
    qint64 length = m_input.size();
    const bool inHead = m_readingHead;
    if (inHead) {
        // The parser sees at most one byte of a head beyond the bound, which
        // counts every byte: request line, names, values and separators.
        length = std::min(length, m_limits.maxHeadBytes - m_headBytes + 1);
    }
    const llhttp_errno_t err = llhttp_execute(&m_parser, data, static_cast<size_t>(length));
    if (err != HPE_OK && err != HPE_PAUSED) {
        if (m_tooManyLines) {
            refuse(431, QStringLiteral("Request has too many header lines."));
        } else if (m_bodyTooLarge) {
            refuse(413, QStringLiteral("Request body too large."));
        } else {
            refuse(400, QStringLiteral("Malformed request."));
        }
        return false;
    }
    const qint64 consumed = err == HPE_OK ? length : llhttp_get_error_pos(&m_parser) - data;
    if (inHead) {
        m_headBytes += consumed;
        if (m_headBytes > m_limits.maxHeadBytes) {
            refuse(431, QStringLiteral("Request header too large."));
            return false;
        }
    }
    if (err == HPE_OK) {
        m_input.clear();
        return true;
    }
    m_input.remove(0, consumed);
    llhttp_resume(&m_parser);
    m_resumed = true;
    const Pause pause = std::exchange(m_pause, Pause::none);
    if (pause == Pause::head) {
        handleHead();
    } else if (pause == Pause::message) {
        // The next head starts here; what is left of the input is all this
        // connection still holds.
        m_readingHead = true;
        m_headBytes = 0;
        m_budget.keepOnly(*this, m_input.size());
        handleMessage();
    }
    return true;
}

void HttpConnection::handleHead()
{
    const bool hasLength = (m_parser.flags & F_CONTENT_LENGTH) != 0;
    const bool chunked = (m_parser.flags & F_CHUNKED) != 0;
    if (hasLength && m_parser.content_length > static_cast<quint64>(m_limits.maxBodyBytes)) {
        refuse(413, QStringLiteral("Request body too large."));
        return;
    }
    const bool expectsBody = chunked || (hasLength && m_parser.content_length > 0);
    const bool http11 =
        m_request.versionMajor > 1 || (m_request.versionMajor == 1 && m_request.versionMinor >= 1);
    if (expectsBody && http11 &&
        m_request.header("expect").compare("100-continue", Qt::CaseInsensitive) == 0) {
        writeOut("HTTP/1.1 100 Continue\r\n\r\n");
    }
    m_handler.headReceived(m_request);
}

void HttpConnection::handleMessage()
{
    // The request is complete: from here the answer waits only for what it
    // reports to be stored, however long that takes, and is never timed out.
    m_phase = Phase::responding;
    m_timer.stop();
    const HttpResponse response = m_handler.respond(m_request);
    if (m_phase != Phase::responding) {
        return; // dropped while the handler ran
    }
    const bool head = m_request.method == "HEAD";
    m_request = HttpRequest();
    m_handler.whenAnswerable(response, [guard = QPointer<HttpConnection>(this),
                                        keepAlive = m_keepAlive, head](const HttpResponse &answer) {
        if (guard) {
            guard->sendAnswer(http::serialize(answer, keepAlive, head));
        }
    });
}

void HttpConnection::sendAnswer(const QByteArray &bytes)
{
    if (m_phase != Phase::responding) {
        return; // dropped while the answer waited
    }
    writeOut(bytes);
    // A client gets as long to take its answer as to send a request.
    restartTimer(m_limits.idleTimeout);
    if (!m_keepAlive) {
        closeGracefully();
        return;
    }
    m_phase = Phase::idle;
    m_idleSince.start();
    // An answer that waited ended the reading; pipelined requests go on now.
    if (!m_processing) {
        processInput();
    }
}

void HttpConnection::refuse(int status, const QString &message)
{
    // Nothing of the refused request is kept while the connection closes.
    dropRequest();
    m_phase = Phase::responding;
    writeOut(http::serialize(HttpResponse::error(status, message), false));
    closeGracefully();
}

// Straight to the kernel while nothing waits in the socket's own buffer: that
// buffer keeps a block of tens of KiB for as long as the socket lives, which
// thousands of connections would each hold.
void HttpConnection::writeOut(const QByteArray &bytes)
{
    qint64 sent = 0;
#ifdef Q_OS_UNIX
    if (m_plain && m_socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(static_cast<int>(m_socket->socketDescriptor()), bytes.constData(),
                                 static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        // Errors are left to the socket, which meets them again below.
        sent = std::max<qint64>(n, 0);
    }
#endif
    if (sent < bytes.size()) {
        m_socket->write(bytes.constData() + sent, bytes.size() - sent);
    }
}

void HttpConnection::onBytesWritten()
{
    switch (m_phase) {
    case Phase::lingering:
        if (m_closeWhenWritten && m_socket->bytesToWrite() == 0) {
            startLinger();
        }
        break;
    case Phase::idle:
        // A slow reader that is still taking its answer is not idle.
        restartTimer(m_limits.idleTimeout);
        m_idleSince.start();
        processInput();
        break;
    case Phase::request:
        processInput();
        break;
    case Phase::responding:
    case Phase::done:
        break;
    }
}

// Sends what is queued, then closes our side and drains what the client still
// sends for a moment: closing with unread input would make the kernel reset the
// connection, and the client could lose the answer.
void HttpConnection::closeGracefully()
{
    m_phase = Phase::lingering;
    m_closeWhenWritten = true;
    if (m_socket->bytesToWrite() == 0) {
        startLinger();
    }
}

void HttpConnection::startLinger()
{
    m_closeWhenWritten = false;
#ifdef Q_OS_UNIX
    ::shutdown(static_cast<int>(m_socket->socketDescriptor()), SHUT_WR);
    restartTimer(std::min(m_limits.lingerTimeout, m_limits.idleTimeout));
    m_socket->readAll();
#else
    m_socket->disconnectFromHost();
#endif
}

void HttpConnection::onTimeout()
{
    finish();
}

void HttpConnection::finish()
{
    if (m_phase == Phase::done) {
        return;
    }
    // At once: many connections may end before the owner deletes them.
    dropRequest();
    m_phase = Phase::done;
    m_timer.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    emit finished();
}

void HttpConnection::restartTimer(std::chrono::milliseconds timeout)
{
    m_timer.start(timeout);
}

void HttpConnection::dropRequest()
{
    m_budget.release(*this);
    // A complete request may be in the hands of the handler still.
    if (m_phase != Phase::responding) {
        m_request = HttpRequest();
    }
    m_field.clear();
    m_value.clear();
    m_input.clear();
}
