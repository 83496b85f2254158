#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <memory>

class QTcpSocket;

// The loopback end of the installed-application sign-in: listens on this
// computer's loopback interface, on a port the system picks, for the browser's
// return from the consent page. Only a request that carries this sign-in's
// state decides it; any other (a stray or hostile local program, a malformed
// or oversized head) is answered 400 or 431 and the wait goes on. The browser
// is answered once the code exchange has settled (`finish`).
class GoogleLoopbackListener : public QObject {
    Q_OBJECT

public:
    // Connections served at once; more are closed unanswered.
    static constexpr int maxConnections = 8;
    // The longest request head read.
    static constexpr qsizetype maxHeadBytes = 8 * 1024;
    // How long a connection may take to send its request head.
    static constexpr std::chrono::milliseconds headTimeout = std::chrono::seconds(10);

    // Listens on 127.0.0.1 and on `ipv6` at the same port.
    explicit GoogleLoopbackListener(QString expectedState,
                                    QHostAddress ipv6 = QHostAddress::LocalHostIPv6,
                                    QObject *parent = nullptr);
    ~GoogleLoopbackListener() override;

    // Starts listening; false with the reason in `error()` when no port is free.
    bool listen();
    bool isListening() const;
    // The redirect address of the flow: "http://localhost:<port>", or
    // "http://127.0.0.1:<port>" when the IPv6 loopback could not be bound, as
    // "localhost" may then lead the browser to another program.
    const QString &redirectUri() const { return m_redirectUri; }

    // Whether the browser's answer (or a failure) has arrived; `decided` is
    // announced from the event loop once that happens.
    bool isDecided() const { return m_decided; }
    // The authorization code of the accepted answer, decoded, or why none came.
    const QString &code() const { return m_code; }
    const QString &error() const { return m_error; }

    // Ends the wait with `error` (the time limit ran out, say).
    void fail(const QString &error);
    // Answers the browser (a short page when `succeeded`, status 500
    // otherwise) and stops listening. Also done on destruction.
    void finish(bool succeeded);

signals:
    void decided();

private:
    struct Client;

    void acceptFrom(QTcpServer &server);
    void readFrom(QTcpSocket *socket);
    void takeRequest(QTcpSocket *socket, const QByteArray &method, const QByteArray &target);
    void refuse(QTcpSocket *socket, const QByteArray &status, const QByteArray &text);
    void decide(const QString &error);
    void stopListening();
    void forget(QTcpSocket *socket);

    QString m_expectedState;
    QHostAddress m_ipv6Address;
    QString m_code;
    QString m_error;
    bool m_decided = false;
    bool m_finished = false;
    QString m_redirectUri;
    QTcpServer m_ipv4;
    QTcpServer m_ipv6;
    QHash<QTcpSocket *, std::shared_ptr<Client>> m_clients;
    QTcpSocket *m_browser = nullptr; // the request that decided
};
