#pragma once

#include "intake/http_message.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <llhttp.h>

class QTcpSocket;
class RequestBudget;

// One client connection: feeds the bytes through llhttp, answers one request
// at a time in arrival order (pipelined requests wait in the input), enforces
// the size bounds and time-outs, and keeps the connection open only when the
// client allows it. What it reads for unfinished requests is held against the
// budget shared by all connections. Emits finished() once when the connection
// is over; the owner then deletes it.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    // Takes ownership of the connected socket.
    HttpConnection(QTcpSocket *socket, HttpRequestHandler &handler, const HttpLimits &limits,
                   RequestBudget &budget, QObject *parent = nullptr);
    ~HttpConnection() override;

    // Drops the connection at once, without answering.
    void abort();

    // How long the connection has waited for a new request with nothing to read
    // or send; nothing while a request is on its way, answered or sent.
    std::optional<qint64> idleMs() const;
    // Whether the client has sent bytes that are not read yet, in the kernel
    // too: a client accepted in a burst may have sent its request before this
    // connection could read anything.
    bool hasUnreadInput() const;

    // Whether a request is partly read and may be dropped (see abort()) to make
    // room in the budget; one whose answer is being made or waits never is.
    bool canBeDroppedForRoom() const;

signals:
    void finished();
    // Waits for the next request, with its answers sent.
    void becameIdle();

private:
    enum class Pause { none, head, message };
    enum class Phase { idle, request, responding, lingering, done };

    static int onMessageBegin(llhttp_t *parser);
    static int onUrl(llhttp_t *parser, const char *at, size_t length);
    static int onHeaderField(llhttp_t *parser, const char *at, size_t length);
    static int onHeaderValue(llhttp_t *parser, const char *at, size_t length);
    static int onHeaderValueComplete(llhttp_t *parser);
    static int onHeadersComplete(llhttp_t *parser);
    static int onBody(llhttp_t *parser, const char *at, size_t length);
    static int onMessageComplete(llhttp_t *parser);
    static const llhttp_settings_t &parserSettings();

    void processInput();
    bool feedParser();
    void handleHead();
    void handleMessage();
    void sendAnswer(const QByteArray &bytes);
    void refuse(int status, const QString &message);
    void writeOut(const QByteArray &bytes);
    void onBytesWritten();
    void closeGracefully();
    void startLinger();
    void onTimeout();
    void finish();
    // Gives up what the request being read holds.
    void dropRequest();
    void restartTimer(std::chrono::milliseconds timeout);

    QTcpSocket *m_socket;
    // A TLS socket (the tests' stand-in services) must encrypt what it sends.
    const bool m_plain;
    HttpRequestHandler &m_handler;
    HttpLimits m_limits;
    RequestBudget &m_budget;
    llhttp_t m_parser;
    QTimer m_timer;
    QElapsedTimer m_idleSince;

    QByteArray m_input;
    HttpRequest m_request;
    QByteArray m_field;
    QByteArray m_value;
    bool m_inValue = false;
    // Between two requests and in a head: every byte counts against the bound.
    bool m_readingHead = true;
    qint64 m_headBytes = 0;
    int m_headerLines = 0;
    bool m_tooManyLines = false;
    bool m_bodyTooLarge = false;
    Pause m_pause = Pause::none;
    Phase m_phase = Phase::idle;
    bool m_keepAlive = false;
    bool m_closeWhenWritten = false;
    bool m_processing = false;
    bool m_resumed = false;
};
