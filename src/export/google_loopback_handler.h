#pragma once

#include "export/google_token_handler.h"

#include <QHash>
#include <QTcpServer>

#include <memory>

class QTcpSocket;

// The loopback end of the installed-application sign-in: listens on this
// computer's loopback interface on a port the system picks, takes the first
// request the browser brings back from the consent page, checks it, hands the
// code to the OAuth flow and answers the browser only once the code exchange has
// settled (a short page on success, status 500 otherwise). Qt's own handler
// answers at once and lets a wrong state or method pass with a log warning, so
// the sign-in would hang instead of failing.
class GoogleLoopbackHandler : public GoogleTokenHandler {
    Q_OBJECT

public:
    explicit GoogleLoopbackHandler(QString expectedState, QObject *parent = nullptr);
    ~GoogleLoopbackHandler() override;

    // Starts listening; false with the reason in `error()` when no port is free.
    bool listen();
    bool isListening() const;
    // The port listened on; it stays known after the listener closed.
    quint16 port() const;
    // "http://localhost:<port>", the redirect address of the flow.
    QString callback() const override;
    // The authorization code of the accepted redirect, decoded.
    const QString &code() const { return m_code; }

    // Ends the sign-in with `error` (the time limit ran out, say).
    void fail(const QString &error);

protected:
    QString refusal(const GoogleTokens &tokens) const override;
    void onSettled() override;

private:
    struct Client;

    void acceptFrom(QTcpServer &server);
    void readFrom(QTcpSocket *socket);
    void takeRequest(QTcpSocket *socket, const QByteArray &method, const QByteArray &target);
    void stopListening();

    QString m_expectedState;
    QString m_code;
    quint16 m_port = 0;
    QTcpServer m_ipv4;
    QTcpServer m_ipv6;
    QHash<QTcpSocket *, std::shared_ptr<Client>> m_clients;
    QTcpSocket *m_browser = nullptr; // the request being answered
    bool m_requestTaken = false;
};
