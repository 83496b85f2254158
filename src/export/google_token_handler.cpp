#include "export/google_token_handler.h"

#include "export/direct_http_client.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>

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

QString googleReplyError(QNetworkReply &reply, const QString &service)
{
    HttpAnswer answer;
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        answer.status = status.toInt();
        answer.reason = reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        answer.body = reply.readAll();
    } else if (reply.error() == QNetworkReply::OperationCanceledError) {
        answer.timedOut = true;
    } else {
        answer.transportError = reply.errorString();
    }
    return googleAnswerError(answer, service);
}

void GoogleTokenHandler::networkReplyFinished(QNetworkReply *reply)
{
    if (m_settled) {
        return;
    }
    const QString service = QStringLiteral("The Google sign-in service");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
        settle(googleReplyError(*reply, service));
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        settle(QStringLiteral("%1 sent an answer that is not JSON.").arg(service));
        return;
    }
    const QJsonObject body = document.object();
    GoogleTokens tokens;
    tokens.accessToken = body.value(QLatin1String("access_token")).toString();
    tokens.refreshToken = body.value(QLatin1String("refresh_token")).toString();
    tokens.expiresInSeconds = body.value(QLatin1String("expires_in")).toInteger();
    if (tokens.accessToken.isEmpty()) {
        settle(QStringLiteral("%1 sent no access token.").arg(service));
        return;
    }
    const QString refused = refusal(tokens);
    if (!refused.isEmpty()) {
        settle(refused);
        return;
    }
    m_tokens = std::move(tokens);
    settle({});
}

void GoogleTokenHandler::settle(const QString &error)
{
    if (m_settled) {
        return;
    }
    m_settled = true;
    m_error = error;
    if (!error.isEmpty()) {
        m_tokens.reset();
    }
    onSettled();
    QMetaObject::invokeMethod(this, &GoogleTokenHandler::answered, Qt::QueuedConnection);
}
