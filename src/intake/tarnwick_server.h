#pragma once

#include "core/base/clock.h"
#include "intake/http_message.h"
#include "intake/request_budget.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class AppState;
class HttpConnection;
class QSocketNotifier;
class QTcpServer;

// The station's HTTP intake: a JSON front end over AppState for the phones.
// Runs on the main loop; each connection is an HttpConnection, and this class
// routes the requests to the endpoints.
class TarnwickServer : public QObject, private HttpRequestHandler {
    Q_OBJECT

public:
    // Answers the process id of the application in front, or nothing.
    using ForegroundCapture = std::function<std::optional<qint64>()>;

    explicit TarnwickServer(const Clock &clock = Clock::system(), QObject *parent = nullptr);
    ~TarnwickServer() override;

    // Stops a running server, then listens at `port` on every interface, IPv4
    // and IPv6 alike (IPv4 only where the system has no IPv6), so that every
    // address the connection code lists reaches it. Returns the bind error,
    // after which nothing is listening. Port 0 binds a free port chosen by the
    // system; boundPort() tells which.
    std::optional<QString> start(int port, AppState &appState);
    // Closes the listening socket and every open connection at once.
    void stop();

    bool isRunning() const;
    // The port listened on, or -1 when stopped.
    int boundPort() const;
    qsizetype openConnectionCount() const { return m_connections.size(); }

    // At most this many connections are held at once; beyond it new clients wait
    // until one closes, or take the place of the longest-idle one. Without a
    // setting, the bound follows from the open-file limit at start().
    void setMaxConnections(qsizetype count) { m_maxConnectionsSetting = count; }
    qsizetype maxConnections() const { return m_maxConnections; }
    // Connections that `openFileLimit` descriptors leave room for beside the
    // station's own files: database, log, workflow files and lookups.
    static qsizetype connectionBoundFor(qint64 openFileLimit);

    // Called when the head of POST /api/scans is complete, before its body is read.
    void setForegroundCapture(ForegroundCapture capture) { m_capture = std::move(capture); }
    // Applies to connections accepted afterwards.
    void setIdleTimeout(std::chrono::milliseconds timeout) { m_limits.idleTimeout = timeout; }
    // Bytes that all unfinished requests together may hold (heads, bodies,
    // pipelined input); beyond it the longest-waiting partial requests are
    // dropped, and a request that still finds no room is answered 503.
    void setRequestMemoryBound(qint64 bytes) { m_requestBudget.setCapacity(bytes); }
    qint64 heldRequestBytes() const { return m_requestBudget.held(); }

private:
    void headReceived(HttpRequest &request) override;
    HttpResponse respond(const HttpRequest &request) override;
    void whenAnswerable(HttpResponse response,
                        std::function<void(const HttpResponse &)> send) override;
    // The endpoints use `state`, never m_appState: they must outlive a stop or
    // restart of this server caused by their own change.
    HttpResponse route(const HttpRequest &request, AppState &state);

    HttpResponse getBatches(AppState &state);
    HttpResponse postBatch(const HttpRequest &request, AppState &state);
    HttpResponse getScans(const HttpRequest &request, AppState &state);
    HttpResponse postScan(const HttpRequest &request, AppState &state);
    HttpResponse deleteScans(const HttpRequest &request, AppState &state);

    void acceptConnections();
    void dropConnection(HttpConnection *connection);
    bool evictLongestIdle();
    void acceptFailed(int errorNumber);

    const Clock &m_clock;
    AppState *m_appState = nullptr;
    // AppState::changeMark before the request being answered made its changes.
    quint64 m_answerMark = 0;
    std::unique_ptr<QTcpServer> m_listener;
    std::unique_ptr<QSocketNotifier> m_acceptNotifier;
    QList<HttpConnection *> m_connections;
    qsizetype m_maxConnectionsSetting = 0;
    qsizetype m_maxConnections = 0;
    bool m_acceptFailing = false;
    bool m_full = false;
    QTimer m_acceptRetry;
    HttpLimits m_limits;
    RequestBudget m_requestBudget;
    ForegroundCapture m_capture;
};
