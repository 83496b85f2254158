#pragma once

#include "core/app_state.h"
#include "core/base/clock.h"
#include "intake/tarnwick_server.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpSocket>

#include <gtest/gtest.h>
#include <llhttp.h>

#include <chrono>

namespace vztest {

struct HttpReply {
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &lowerName) const;
    Json json() const;
};

// A client on a raw socket: sends bytes exactly as given and reads the replies
// with llhttp, so tests can speak malformed, pipelined or slow HTTP.
class RawHttpClient : public QObject {
    Q_OBJECT

public:
    explicit RawHttpClient(quint16 port);
    RawHttpClient(const QHostAddress &address, quint16 port);
    ~RawHttpClient() override;

    bool isConnected() const { return m_connected; }
    void send(const QByteArray &bytes);
    // The next reply answers HEAD and has no body.
    void expectHeadReply() { m_nextIsHead = true; }

    bool waitForReplies(qsizetype count,
                        std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True once the server has closed the connection.
    bool waitForClose(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    bool isClosed() const { return m_closed; }
    bool parseFailed() const { return m_parseFailed; }

    QList<HttpReply> replies;

private:
    static int onHeaderField(llhttp_t *parser, const char *at, size_t length);
    static int onHeaderValue(llhttp_t *parser, const char *at, size_t length);
    static int onHeaderValueComplete(llhttp_t *parser);
    static int onHeadersComplete(llhttp_t *parser);
    static int onBody(llhttp_t *parser, const char *at, size_t length);
    static int onMessageComplete(llhttp_t *parser);
    void readAvailable();

    QTcpSocket m_socket;
    llhttp_settings_t m_settings;
    llhttp_t m_parser;
    HttpReply m_current;
    QByteArray m_field;
    QByteArray m_value;
    bool m_connected = false;
    bool m_closed = false;
    bool m_parseFailed = false;
    bool m_nextIsHead = false;
};

// A complete request with Host and, when there is a body, Content-Length.
QByteArray rawRequest(const QByteArray &method, const QByteArray &target,
                      const QByteArray &body = {}, const QByteArray &extraHeaders = {});

// A station with one batch "Batch A" and a running server on a free loopback port.
class IntakeTest : public ::testing::Test {
protected:
    IntakeTest();
    ~IntakeTest() override;

    // One request on its own connection; the reply, or status 0 when none came.
    HttpReply call(const QByteArray &method, const QByteArray &target, const QByteArray &body = {},
                   const QByteArray &extraHeaders = {});
    Json scanBody(const QString &value, const QString &batch = QStringLiteral("Batch A")) const;
    // The server still answers a plain ping.
    void expectStillServing();

    FixedClock clock;
    AppState state;
    TarnwickServer server;
    quint16 port = 0;
};

} // namespace vztest
