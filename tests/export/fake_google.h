#pragma once

#include "export/google_sheets_exporter.h"
#include "intake/http_message.h"
#include "intake/request_budget.h"
#include "platform/url_opener.h"

#include <QHash>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSslServer>

// Google's consent page, token endpoint and the two Sheets calls on a loopback
// port, over TLS: checks what the station sends as Google would, records it,
// and fails in the way a test asks for.
class FakeGoogle : public QObject, public HttpRequestHandler {
    Q_OBJECT

public:
    enum class Fault {
        none,
        neverConsent,      // the user never finishes the consent page
        noBrowser,         // the desktop cannot open the consent page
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

    // Listens on 127.0.0.1, port chosen by the system, with the server
    // certificate in `certificates` (see vztest::testCertificates).
    bool start(const QString &certificates);
    GoogleEndpoints endpoints() const;
    // The endpoints, with the test authority trusted.
    GoogleSheetsOptions options() const;
    QString caFile() const { return m_caFile; }
    quint16 port() const { return m_server.serverPort(); }
    QList<Received> sheetsRequests() const;

    void headReceived(HttpRequest &) override {}
    HttpResponse respond(const HttpRequest &request) override;
    void whenAnswerable(HttpResponse response,
                        std::function<void(const HttpResponse &)> send) override;

private:
    HttpResponse consentPage(const HttpRequest &request);
    HttpResponse tokenEndpoint(const QHash<QString, QString> &form);
    HttpResponse sheets(const HttpRequest &request, const Received &received);

    QSslServer m_server;
    QString m_caFile;
    // Its clients are the tests: room for the largest upload they make.
    RequestBudget m_budget{1024 * 1024 * 1024};
    QString m_code = QStringLiteral("4/0Ab+c%d");
    bool m_silent = false;
};

// The user's browser: loads the consent page it is given, follows the
// peer's redirect to the station and keeps the station's answer.
class FakeBrowser : public UrlOpener {
public:
    explicit FakeBrowser(FakeGoogle &google) : m_google(google) {}

    bool open(const QUrl &url) override;

    // Another local program that finds the station's port first: it sends the
    // redirect with a forged state before the browser follows the real one.
    bool strayFirst = false;

    QList<QUrl> opened;
    QUrl redirect;
    int strayStatus = 0;  // what the station answered the stray request
    int answerStatus = 0; // 0 until the station answered
    QByteArray answerBody;

private:
    void follow();

    FakeGoogle &m_google;
    QNetworkAccessManager m_network;
};

// Whether anything listens on 127.0.0.1 at `port`.
bool portOpen(quint16 port);
