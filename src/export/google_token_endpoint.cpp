#include "export/google_token_endpoint.h"

#include "export/curl_http_client.h"
#include "export/export_error.h"

#include <QJsonDocument>
#include <QJsonObject>

QByteArray formEncoded(const QList<std::pair<QString, QString>> &fields)
{
    QByteArray out;
    for (const auto &[name, value] : fields) {
        if (!out.isEmpty()) {
            out += '&';
        }
        out += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

QCoro::Task<GoogleTokens> requestGoogleTokens(CurlHttpClient &http, QUrl endpoint, QByteArray form)
{
    const QString service = QStringLiteral("The Google sign-in service");
    CurlHttpClient::Headers headers;
    headers.append({QByteArrayLiteral("Content-Type"),
                    QByteArrayLiteral("application/x-www-form-urlencoded")});
    headers.append({QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json")});
    const HttpAnswer answer = co_await http.send(QByteArrayLiteral("POST"), std::move(endpoint),
                                                 std::move(headers), std::move(form));
    if (answer.status < 200 || answer.status > 299) {
        throw ExportError(googleAnswerError(answer, service));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(answer.body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        throw ExportError(QStringLiteral("%1 sent an answer that is not JSON.").arg(service));
    }
    const QJsonObject body = document.object();
    GoogleTokens tokens;
    tokens.accessToken = body.value(QLatin1String("access_token")).toString();
    tokens.refreshToken = body.value(QLatin1String("refresh_token")).toString();
    tokens.expiresInSeconds = body.value(QLatin1String("expires_in")).toInteger();
    if (tokens.accessToken.isEmpty()) {
        throw ExportError(QStringLiteral("%1 sent no access token.").arg(service));
    }
    co_return tokens;
}

QString googleAnswerError(const HttpAnswer &answer, const QString &service)
{
    if (answer.status == 0) {
        if (answer.timedOut) {
            return QStringLiteral("%1 did not answer in time.").arg(service);
        }
        return QStringLiteral("%1 could not be reached: %2").arg(service, answer.transportError);
    }
    // Google answers errors as {"error": {"message": ...}} from its APIs and as
    // {"error": code, "error_description": text} from its token endpoint.
    const QJsonObject body = QJsonDocument::fromJson(answer.body).object();
    const QJsonValue error = body.value(QLatin1String("error"));
    QString detail;
    if (error.isObject()) {
        detail = error.toObject().value(QLatin1String("message")).toString();
    } else if (error.isString()) {
        detail = error.toString();
        const QString description = body.value(QLatin1String("error_description")).toString();
        if (!description.isEmpty()) {
            detail += QStringLiteral(" (%1)").arg(description);
        }
    }
    if (detail.isEmpty()) {
        detail = answer.reason;
    }
    return QStringLiteral("%1 refused the request (HTTP %2): %3")
        .arg(service)
        .arg(answer.status)
        .arg(detail);
}
