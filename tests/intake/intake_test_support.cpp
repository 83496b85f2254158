/*
 * Drives the intake tests from both ends of a loopback connection. Bytes that reach the client's
 * socket go through readAvailable into llhttp, whose callbacks gather one reply in m_current and
 * move it to replies once it is complete. Tests then wait on that list or on the closed flag.
 * Reading hangs on Qt signals, so replies only grow while an event loop runs. The fixture starts a
 * server on a port the system picks, and its helper call opens a new client on that port for each
 * request.
 */
#include "intake_test_support.h"

#include "support/test_env.h"

#include <nlohmann/json.hpp>

namespace vztest {

QByteArray HttpReply::header(const QByteArray &lowerName) const
{
    // The first match wins, so a repeated header gives its earliest value. A missing header and an
    // empty one look the same to the caller.
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

Json HttpReply::json() const
{
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing out
    // of the test.
    return Json::parse(body.toStdString(), nullptr, false);
}

namespace {

RawHttpClient *clientOf(llhttp_t *parser)
{
    return static_cast<RawHttpClient *>(parser->data);
}

} // namespace

RawHttpClient::RawHttpClient(quint16 port)
    : RawHttpClient(QHostAddress(QHostAddress::LocalHost), port)
{
}

RawHttpClient::RawHttpClient(const QHostAddress &address, quint16 port)
{
    // This clears every callback, so it has to come before the assignments. The parser keeps a
    // pointer to m_settings, which must therefore live as long as it does.
    llhttp_settings_init(&m_settings);
    m_settings.on_header_field = &RawHttpClient::onHeaderField;
    m_settings.on_header_value = &RawHttpClient::onHeaderValue;
    m_settings.on_header_value_complete = &RawHttpClient::onHeaderValueComplete;
    m_settings.on_headers_complete = &RawHttpClient::onHeadersComplete;
    m_settings.on_body = &RawHttpClient::onBody;
    m_settings.on_message_complete = &RawHttpClient::onMessageComplete;
    llhttp_init(&m_parser, HTTP_RESPONSE, &m_settings);
    // Set after llhttp_init, which wipes the parser; clientOf relies on it in each callback.
    m_parser.data = this;

    connect(&m_socket, &QTcpSocket::readyRead, this, &RawHttpClient::readAvailable);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        // Takes in what arrived together with the close, so a test that sees the connection closed
        // also sees the last replies.
        readAvailable();
        m_closed = true;
    });
    m_socket.connectToHost(address, port);
    m_connected = m_socket.waitForConnected(5000);
}

RawHttpClient::~RawHttpClient()
{
    // Comes first because abort can emit disconnected, and its handler would then run on a client
    // that is being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

void RawHttpClient::send(const QByteArray &bytes)
{
    m_socket.write(bytes);
    m_socket.flush();
}

bool RawHttpClient::waitForReplies(qsizetype count, std::chrono::milliseconds timeout)
{
    // A parse failure ends the wait early, as no further reply can come. With one good reply and
    // then garbage, waiting for 2 returns false at once, while waiting for 1 returns true.
    return waitUntil([&] { return replies.size() >= count || m_parseFailed; }, timeout) &&
           replies.size() >= count;
}

bool RawHttpClient::waitForClose(std::chrono::milliseconds timeout)
{
    return waitUntil([&] { return m_closed; }, timeout);
}

void RawHttpClient::readAvailable()
{
    const QByteArray data = m_socket.readAll();
    if (data.isEmpty() || m_parseFailed) {
        return;
    }
    if (llhttp_execute(&m_parser, data.constData(), static_cast<size_t>(data.size())) != HPE_OK) {
        m_parseFailed = true;
    }
}

int RawHttpClient::onHeaderField(llhttp_t *parser, const char *at, size_t length)
{
    // llhttp may hand over a name or value in pieces when it is split between reads, hence append
    // here and in onHeaderValue.
    clientOf(parser)->m_field.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int RawHttpClient::onHeaderValue(llhttp_t *parser, const char *at, size_t length)
{
    clientOf(parser)->m_value.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int RawHttpClient::onHeaderValueComplete(llhttp_t *parser)
{
    RawHttpClient *self = clientOf(parser);
    self->m_current.headers.append({self->m_field.toLower(), self->m_value});
    self->m_field.clear();
    self->m_value.clear();
    return HPE_OK;
}

int RawHttpClient::onHeadersComplete(llhttp_t *parser)
{
    RawHttpClient *self = clientOf(parser);
    self->m_current.status = parser->status_code;
    // An interim reply such as 100 leaves the flag set for the final one. Without the return of 1,
    // a HEAD reply with Content-Length 22 would swallow the first 22 bytes of the next reply as
    // its body.
    if (self->m_nextIsHead && parser->status_code >= 200) {
        self->m_nextIsHead = false;
        return 1; // no body follows
    }
    return HPE_OK;
}

int RawHttpClient::onBody(llhttp_t *parser, const char *at, size_t length)
{
    clientOf(parser)->m_current.body.append(at, static_cast<qsizetype>(length));
    return HPE_OK;
}

int RawHttpClient::onMessageComplete(llhttp_t *parser)
{
    RawHttpClient *self = clientOf(parser);
    // Leaves an empty reply behind, so nothing carries over to the next one on the connection. A
    // 100 Continue gets an entry of its own.
    self->replies.append(std::exchange(self->m_current, HttpReply()));
    return HPE_OK;
}

QByteArray rawRequest(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                      const QByteArray &extraHeaders)
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!body.isEmpty()) {
        out +=
            "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n";
    }
    // Each line in extraHeaders must end in CRLF itself, since the blank line that ends the head
    // follows directly.
    out += extraHeaders + "\r\n" + body;
    return out;
}

IntakeTest::IntakeTest()
    : clock(*ScanTime::parseIso(QStringLiteral("2026-03-07T09:05:00"))), state(clock), server(clock)
{
    // Created before the server starts, so the batch is there for the first request.
    state.createBatch(QStringLiteral("Batch A"));
    const auto error = server.start(0, state);
    EXPECT_FALSE(error.has_value()) << qPrintable(error.value_or(QString()));
    port = static_cast<quint16>(server.boundPort());
}

IntakeTest::~IntakeTest()
{
    server.stop();
}

HttpReply IntakeTest::call(const QByteArray &method, const QByteArray &target,
                           const QByteArray &body, const QByteArray &extraHeaders)
{
    RawHttpClient client(port);
    EXPECT_TRUE(client.isConnected());
    // The flag has to be set before the reply is parsed, or the parser would wait for a body that
    // never comes.
    if (method == "HEAD") {
        client.expectHeadReply();
    }
    client.send(rawRequest(method, target, body, extraHeaders));
    if (!client.waitForReplies(1)) {
        return {};
    }
    return client.replies.first();
}

Json IntakeTest::scanBody(const QString &value, const QString &batch) const
{
    Json body = Json::object();
    body["batchName"] = batch;
    body["rawValue"] = value;
    body["symbology"] = "QR";
    body["deviceName"] = "Phone";
    return body;
}

void IntakeTest::expectStillServing()
{
    // Uses a connection of its own, so it works even after the server has closed the caller's.
    const HttpReply reply = call("GET", "/api/ping");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, QByteArray(R"({"ok":true,"app":"tarnwick-station"})"));
}

} // namespace vztest
