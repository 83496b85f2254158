#pragma once

#include "intake/http_message.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <llhttp.h>

class QTcpSocket;

// One client connection: feeds the bytes through llhttp, answers one request
// at a time in arrival order (pipelined requests wait in the input), enforces
// the size bounds and time-outs, and keeps the connection open only when the
// client allows it. Emits finished() once when the connection is over; the
// owner then deletes it.
class HttpConnection : public QObject {
    Q_OBJECT

public:
    // Takes ownership of the connected socket.
    HttpConnection(QTcpSocket *socket, HttpRequestHandler &handler, const HttpLimits &limits,
                   QObject *parent = nullptr);
    ~HttpConnection() override;

    // Drops the connection at once, without answering.
    void abort();

signals:
    void finished();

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

    bool addHeadBytes(size_t length);
    void processInput();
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
    void restartTimer(std::chrono::milliseconds timeout);

    QTcpSocket *m_socket;
    HttpRequestHandler &m_handler;
    HttpLimits m_limits;
    llhttp_t m_parser;
    QTimer m_timer;

    QByteArray m_input;
    HttpRequest m_request;
    QByteArray m_field;
    QByteArray m_value;
    bool m_inValue = false;
    qint64 m_headBytes = 0;
    bool m_headTooLarge = false;
    bool m_bodyTooLarge = false;
    Pause m_pause = Pause::none;
    Phase m_phase = Phase::idle;
    bool m_keepAlive = false;
    bool m_closeWhenWritten = false;
    bool m_processing = false;
    bool m_resumed = false;
};
