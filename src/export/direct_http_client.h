#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <utility>

class QTcpSocket;

// One HTTP answer, or why none came.
struct HttpAnswer {
    int status = 0; // 0: no answer arrived
    QString reason; // the status line's reason phrase
    QByteArray body;
    bool timedOut = false;  // the peer stayed silent for the transfer time-out
    QString transportError; // why no answer came, when it did not time out
};

// Sends HTTP/1.1 requests over a connection of its own, kept open between
// requests to the same host, and gives each body to the socket whole. Qt's
// network access takes an upload from the requesting thread in 16 KiB pieces,
// one round trip between threads each, which made uploads of several megabytes
// a few times slower than the connection allows.
class DirectHttpClient : public QObject {
    Q_OBJECT

public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // `transferTimeout`: the longest time without progress in either direction.
    explicit DirectHttpClient(std::chrono::milliseconds transferTimeout, QObject *parent = nullptr);
    ~DirectHttpClient() override;

    // Sends one request to an http or https address and answers what came
    // back; one request at a time. Content-Length and Host are added here.
    QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, Headers headers, QByteArray body);

signals:
    // The current exchange ended; announced from the event loop.
    void settled();

private:
    struct Exchange;

    QCoro::Task<HttpAnswer> exchange(QUrl url, QByteArray head, QByteArray body);
    bool connectedTo(const QUrl &url) const;
    void open(const QUrl &url);
    void drop();
    void read();
    void closed(const QString &why);
    void settle();
    void fail(const QString &why, bool timedOut = false);

    QTimer m_idle;
    QTcpSocket *m_socket = nullptr;
    QString m_origin; // scheme, host and port of the open connection
    std::unique_ptr<Exchange> m_exchange;
};
