#pragma once

#include "export/google_sheets_exporter.h"
#include "intake/http_message.h"
#include "platform/url_opener.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTcpServer>

// Google's consent page, token endpoint and the two Sheets calls on a loopback
// port: checks what the station sends as Google would, records it, and fails in
// the way a test asks for.
class FakeGoogle : public QObject, public HttpRequestHandler {
    Q_OBJECT

public:
    enum class Fault {
        none,
        neverConsent,      // the user never finishes the consent page
        wrongState,        // the redirect carries another state
        accessDenied,      // the user refuses: error=access_denied
        postRedirect,      // the browser comes back with a POST
        tokenNotJson,      // the token endpoint answers HTML
        noRefreshToken,    // the code exchange grants no refresh token
        revokedToken,      // the refresh answers 401
        tokenSilent,       // the token endpoint never answers
        noSpreadsheetId,   // the create answer lacks the id
        sheetsQuota,       // the Sheets API answers 429
        sheetsServerError, // the Sheets API answers 500
        writeQuota,        // the range writes answer 429
        writeSilent        // the first range write is never answered
    };

    struct Received {
        QByteArray method;
        QString path; // decoded segment by segment, joined by " | "
        QHash<QString, QString> query;
        QByteArray authorization;
        QByteArray body;
    };

    // What the station must send as its OAuth client and stored token.
    QString clientId = QStringLiteral("1234-abc.apps.googleusercontent.com");
    QString clientSecret = QStringLiteral("GOCSPX-s+cr&t=/%20");
    QString refreshToken = QStringLiteral("1//0g-refresh+token/x");
    // Characters a path segment must escape.
    QString spreadsheetId = QStringLiteral("1a/b?c#d%e");
    Fault fault = Fault::none;

    // Token and Sheets requests in arrival order, and the consent request.
    QList<Received> received;
    QHash<QString, QString> consent;
    bool verifierMatched = false;

    // Listens on 127.0.0.1, port chosen by the system.
    bool start();
    GoogleEndpoints endpoints() const;
    QList<Received> sheetsRequests() const;

    void headReceived(HttpRequest &) override {}
    HttpResponse respond(const HttpRequest &request) override;
    void whenAnswerable(HttpResponse response,
                        std::function<void(const HttpResponse &)> send) override;

private:
    HttpResponse consentPage(const HttpRequest &request);
    HttpResponse tokenEndpoint(const QHash<QString, QString> &form);
    HttpResponse sheets(const HttpRequest &request, const Received &received);

    QTcpServer m_server;
    QString m_code = QStringLiteral("4/0Ab+c%d");
    bool m_silent = false;
};

// The user's browser: loads the consent page it is given, follows the
// peer's redirect to the station and keeps the station's answer.
class FakeBrowser : public UrlOpener {
public:
    explicit FakeBrowser(FakeGoogle &google) : m_google(google) {}

    bool open(const QUrl &url) override;

    QList<QUrl> opened;
    QUrl redirect;
    int answerStatus = 0; // 0 until the station answered
    QByteArray answerBody;

private:
    FakeGoogle &m_google;
    QNetworkAccessManager m_network;
};

// Whether anything listens on 127.0.0.1 at `port`.
bool portOpen(quint16 port);
