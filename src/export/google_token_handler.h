#pragma once

#include <QString>
#include <QtNetworkAuth/QOAuthOobReplyHandler>

#include <optional>

class QNetworkReply;
struct HttpAnswer;

// What the Google token endpoint granted.
struct GoogleTokens {
    QString accessToken;
    QString refreshToken;
    qint64 expiresInSeconds = 0;
};

// Reads every answer of the token endpoint for an OAuth flow: the code exchange
// and the refresh. Unlike Qt's own handler it turns each bad answer (no answer,
// an error status, no JSON, no access token) into a text for the user instead of
// a warning in the log, and announces the outcome once with `answered`, from the
// event loop, so that its receiver may delete the flow and this handler.
class GoogleTokenHandler : public QOAuthOobReplyHandler {
    Q_OBJECT

public:
    using QOAuthOobReplyHandler::QOAuthOobReplyHandler;

    void networkReplyFinished(QNetworkReply *reply) override;

    // Set once settled: the tokens, or the error's text.
    const std::optional<GoogleTokens> &tokens() const { return m_tokens; }
    const QString &error() const { return m_error; }
    bool settled() const { return m_settled; }

signals:
    void answered();

protected:
    // Ends the flow with `error` (empty: success) and announces it; later calls
    // change nothing.
    void settle(const QString &error);
    // Why granted tokens are not enough, or nothing.
    virtual QString refusal(const GoogleTokens &) const { return {}; }
    // Runs once the outcome is known, before it is announced.
    virtual void onSettled() {}

private:
    std::optional<GoogleTokens> m_tokens;
    QString m_error;
    bool m_settled = false;
};

// The text for a failed answer of a Google service: its own message when it
// sent one, the transport's reason otherwise. `service` names the service.
QString googleAnswerError(const HttpAnswer &answer, const QString &service);
QString googleReplyError(QNetworkReply &reply, const QString &service);
