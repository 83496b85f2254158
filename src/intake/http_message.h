#pragma once

#include "core/base/json_util.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

// One parsed HTTP request as the intake's endpoints see it.
struct HttpRequest {
    QByteArray method; // "GET", "POST", ...
    QByteArray target; // the request target as sent
    QByteArray path;   // target before '?', not decoded
    QByteArray query;  // target after '?', not decoded
    // Header names in lower case, in arrival order.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int versionMajor = 1;
    int versionMinor = 1;
    // The application in front when the head arrived, for requests that ask for it.
    std::optional<qint64> foregroundHwnd;

    QByteArray header(const QByteArray &lowerName) const;
};

// One answer. The body is sent as is; the station's fixed headers are added
// when it is written.
struct HttpResponse {
    int status = 200;
    QByteArray body;

    static HttpResponse json(int status, const Json &body);
    static HttpResponse error(int status, const QString &message);
};

namespace http {

// Largest request body the intake accepts.
inline constexpr qint64 maxBodyBytes = 1024 * 1024;

// Decodes a query string: pairs split at '&', key and value at the first '=',
// '+' as a space, then percent escapes as UTF-8. A repeated key keeps its last
// value; a key without '=' has the empty value.
QHash<QString, QString> parseQuery(const QByteArray &query);

// The status line, the station's headers and the body, ready to write. A
// response to HEAD carries the length of the body but not the body.
QByteArray serialize(const HttpResponse &response, bool keepAlive, bool headRequest = false);

QByteArray reasonPhrase(int status);

} // namespace http

// What a connection asks of the server that owns it.
class HttpRequestHandler {
public:
    virtual ~HttpRequestHandler() = default;
    // The head of a request is complete and its body is not read yet; the
    // handler may note facts in the request that must be taken before the body.
    virtual void headReceived(HttpRequest &request) = 0;
    virtual HttpResponse respond(const HttpRequest &request) = 0;
    // Calls `send` with the answer to the request just handled once it may go
    // out: `response` at once, or later (after what the request changed is
    // stored), or another answer in its place (when that failed). Requests of
    // the connection wait behind it.
    virtual void whenAnswerable(HttpResponse response,
                                std::function<void(const HttpResponse &)> send)
    {
        send(response);
    }
};

struct HttpLimits {
    qint64 maxBodyBytes = http::maxBodyBytes;
    // Every byte of the request line and the header lines, separators included.
    qint64 maxHeadBytes = 64 * 1024;
    int maxHeaderLines = 100;
    // Longest wait for a new request, and longest time one request may take to
    // arrive once its first byte is in. A complete request whose answer waits
    // for its change to be stored is not timed.
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(30);
    // How long unread input is drained after a refusal before the socket goes.
    std::chrono::milliseconds lingerTimeout = std::chrono::seconds(2);
};
