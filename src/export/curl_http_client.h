#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <utility>

// One HTTP answer, or why none came.
struct HttpAnswer {
    int status = 0; // 0: no answer arrived
    QString reason; // the status line's reason phrase
    QByteArray body;
    bool timedOut = false;  // the peer stayed silent for the transfer time-out
    QString transportError; // why no answer came, when it did not time out
};

// Sends HTTP/1.1 requests through one libcurl handle, which keeps its
// connections open from one request to the next. Every transfer runs on a
// worker thread, so the event loop stays free while megabytes go out. Peers
// are reached over the proxy that https_proxy (or HTTPS_PROXY) names, unless
// no_proxy exempts them; TLS peers must show a certificate for their host name
// signed by an authority the system trusts.
class CurlHttpClient {
public:
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // `transferTimeout`: the longest time without progress in either direction.
    // `caFile`: the authorities to trust instead of the system's, when not empty.
    explicit CurlHttpClient(std::chrono::milliseconds transferTimeout, QString caFile = {});
    // A transfer still running is abandoned: it ends on its worker soon after.
    ~CurlHttpClient();

    CurlHttpClient(const CurlHttpClient &) = delete;
    CurlHttpClient &operator=(const CurlHttpClient &) = delete;

    // Sends one request to an http or https address and answers what came
    // back; one request at a time. A body goes with every verb but GET.
    QCoro::Task<HttpAnswer> send(QByteArray verb, QUrl url, Headers headers, QByteArray body = {});

    // Ends the transfer in flight, and every later one, without an answer.
    void cancel();

private:
    struct Handle;
    std::shared_ptr<Handle> m_handle;
};
