/*
 * Holds the text side of the HTTP exchange: looking up request headers, decoding query strings,
 * and turning an answer into the bytes for the socket. An endpoint builds its answer with json(),
 * or with error(), which goes through json() too; serialize() later adds the status line and the
 * fixed headers.
 */
#include "intake/http_message.h"

#include <nlohmann/json.hpp>

// The comparison is exact, so a name passed with capitals finds nothing. The first of several
// equal headers wins, and an absent header looks the same as an empty one.
QByteArray HttpRequest::header(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerName) {
            return value;
        }
    }
    return {};
}

HttpResponse HttpResponse::json(int status, const Json &body)
{
    return HttpResponse{status, json::dump(body)};
}

HttpResponse HttpResponse::error(int status, const QString &message)
{
    Json body = Json::object();
    body["error"] = message;
    return json(status, body);
}

namespace http {

QHash<QString, QString> parseQuery(const QByteArray &query)
{
    const auto decode = [](QByteArray part) {
        // Plus signs go first: "a+b%2Bc" becomes "a b+c", while the other order would turn the
        // escaped plus into a space too.
        part.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(part));
    };
    QHash<QString, QString> result;
    for (const QByteArray &pair : query.split('&')) {
        // An empty query or a doubled '&' yields empty parts, which would otherwise be stored
        // under an empty key.
        if (pair.isEmpty()) {
            continue;
        }
        // Splitting comes before decoding, so an escaped '&' or '=' stays part of its key or
        // value. "a=b=c" gives key "a" with value "b=c".
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0) {
            result.insert(decode(pair), QString());
        } else {
            result.insert(decode(pair.left(eq)), decode(pair.mid(eq + 1)));
        }
    }
    return result;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Unknown";
    }
}

QByteArray serialize(const HttpResponse &response, bool keepAlive, bool headRequest)
{
    QByteArray out;
    out.reserve(256 + (headRequest ? 0 : response.body.size()));
    out += "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) +
           "\r\n";
    out += "Access-Control-Allow-Origin: *\r\n"
           "Access-Control-Allow-Methods: GET, POST, DELETE, OPTIONS\r\n"
           "Access-Control-Allow-Headers: Content-Type\r\n"
           "Content-Type: application/json; charset=utf-8\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    // Both variants end with the blank line that closes the head, so a further header must be
    // added above this one.
    out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    if (!headRequest) {
        out += response.body;
    }
    return out;
}

} // namespace http
