#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <utility>

class CurlHttpClient;
struct HttpAnswer;

// What the Google token endpoint granted.
struct GoogleTokens {
    QString accessToken;
    QString refreshToken;
    qint64 expiresInSeconds = 0;
};

// A form body or query: every name and value percent-encoded, so that a "+",
// "&" or "=" in a secret arrives unchanged.
QByteArray formEncoded(const QList<std::pair<QString, QString>> &fields);

// Posts `form` to Google's token endpoint (the code exchange, a refresh) and
// reads what it granted. Every bad answer (none, an error status, no JSON, no
// access token) throws ExportError with a text for the user.
QCoro::Task<GoogleTokens> requestGoogleTokens(CurlHttpClient &http, QUrl endpoint, QByteArray form);

// The text for a failed answer of a Google service: its own message when it
// sent one, the transport's reason otherwise. `service` names the service.
QString googleAnswerError(const HttpAnswer &answer, const QString &service);
