/*
 * Stands in for the OAuth and Sheets services with an HTTPS server on the loopback address, and
 * for the user's browser with a network client. The browser asks /auth for the redirect address
 * and then requests it, which hands a code to the program under test. /token trades that code for
 * access-1 and later the refresh token for access-2, the only token the sheets paths accept. The
 * fault member selects which step fails. start() must succeed before endpoints() is used, and the
 * browser needs a running event loop.
 */
#include "fake_google.h"

#include "intake/http_connection.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSslKey>
#include <QTcpSocket>
#include <QUrlQuery>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace {

HttpResponse jsonAnswer(int status, const QByteArray &body)
{
    return HttpResponse{status, body};
}

// Splits before decoding so that an encoded slash stays inside its segment. The leading slash
// yields an empty first segment: /sheets/v4 becomes " | sheets | v4", the form sheetsRequests()
// looks for.
QString decodedPath(const QByteArray &path)
{
    QStringList segments;
    for (const QByteArray &segment : path.split('/')) {
        segments.append(QUrl::fromPercentEncoding(segment));
    }
    return segments.join(u" | "_s);
}

} // namespace

// An unreadable certificate file gives empty bytes and so a null certificate, which makes start()
// return false. Port 0 lets the system choose a free port, which endpoints() then reads back.
bool FakeGoogle::start(const QString &certificates)
{
    const auto read = [&certificates](const QString &name) {
        QFile file(certificates + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(QSslCertificate(read(u"server.pem"_s)));
    tls.setPrivateKey(QSslKey(read(u"server.key"_s), QSsl::Rsa));
    m_server.setSslConfiguration(tls);
    m_caFile = certificates + u"/ca.pem"_s;
    // Connections are offered once their handshake is done.
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server.nextPendingConnection()) {
            HttpLimits limits;
            limits.maxBodyBytes = 256 * 1024 * 1024;
            auto *connection = new HttpConnection(socket, *this, limits, m_budget, this);
            connect(connection, &HttpConnection::finished, connection, &QObject::deleteLater);
        }
    });
    return !tls.localCertificate().isNull() && m_server.listen(QHostAddress::LocalHost, 0);
}

GoogleEndpoints FakeGoogle::endpoints() const
{
    const QString base = u"https://127.0.0.1:%1/"_s.arg(m_server.serverPort());
    return {QUrl(base + u"auth"_s), QUrl(base + u"token"_s), QUrl(base + u"sheets/"_s)};
}

GoogleSheetsOptions FakeGoogle::options() const
{
    GoogleSheetsOptions options;
    options.endpoints = endpoints();
    options.caFile = m_caFile;
    return options;
}

QList<FakeGoogle::Received> FakeGoogle::sheetsRequests() const
{
    QList<Received> result;
    for (const Received &r : received) {
        if (r.path.startsWith(u" | sheets"_s)) {
            result.append(r);
        }
    }
    return result;
}

// tokenEndpoint() and sheets() set m_silent to withhold an answer. In that case send is dropped
// uncalled and the client is left waiting. The exchange clears the flag at once, so just one
// answer is lost.
void FakeGoogle::whenAnswerable(HttpResponse response,
                                std::function<void(const HttpResponse &)> send)
{
    if (!std::exchange(m_silent, false)) {
        send(response);
    }
}

HttpResponse FakeGoogle::respond(const HttpRequest &request)
{
    Received r{request.method, decodedPath(request.path), http::parseQuery(request.query),
               request.header("authorization"), request.body};
    if (request.path == "/auth") {
        return consentPage(request);
    }
    // Consent requests have already returned above, so received holds the token calls, sheets
    // calls and unknown paths, in order of arrival.
    received.append(r);
    if (request.path == "/token" && request.method == "POST") {
        return tokenEndpoint(http::parseQuery(request.body));
    }
    if (request.path.startsWith("/sheets/")) {
        return sheets(request, r);
    }
    return jsonAnswer(404, "{}");
}

HttpResponse FakeGoogle::consentPage(const HttpRequest &request)
{
    // Kept for tokenEndpoint(), which compares the challenge and the redirect address with it, so
    // a code exchange works only after a consent request.
    consent = http::parseQuery(request.query);
    QUrlQuery back;
    if (fault == Fault::accessDenied) {
        back.addQueryItem(u"error"_s, u"access_denied"_s);
        back.addQueryItem(u"state"_s, consent[u"state"_s]);
    } else {
        // addQueryItem() expects encoded text. Without this step a % in the code could be taken as
        // the start of an escape.
        back.addQueryItem(u"code"_s, QString::fromLatin1(QUrl::toPercentEncoding(m_code)));
        back.addQueryItem(u"state"_s, consent[u"state"_s]);
        back.addQueryItem(u"scope"_s, consent[u"scope"_s]);
    }
    QUrl redirect(consent[u"redirect_uri"_s]);
    redirect.setQuery(back);
    nlohmann::ordered_json answer;
    // The address travels in the JSON body, not as an HTTP redirect, so FakeBrowser decides when
    // and how to request it.
    answer["redirect"] = redirect.toString(QUrl::FullyEncoded).toStdString();
    return jsonAnswer(200, QByteArray::fromStdString(answer.dump()));
}

HttpResponse FakeGoogle::tokenEndpoint(const QHash<QString, QString> &form)
{
    if (fault == Fault::tokenSilent) {
        m_silent = true;
        return jsonAnswer(200, "{}");
    }
    if (form[u"client_id"_s] != clientId || form[u"client_secret"_s] != clientSecret) {
        return jsonAnswer(401, R"({"error":"invalid_client","error_description":"Unauthorized"})");
    }
    const QString grant = form[u"grant_type"_s];
    if (grant == u"authorization_code") {
        // PKCE with S256: the challenge sent at consent must equal the unpadded base64url form of
        // the verifier's SHA-256, 43 characters for the 32-byte hash.
        const QByteArray challenge =
            QCryptographicHash::hash(form[u"code_verifier"_s].toLatin1(),
                                     QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        verifierMatched = !form[u"code_verifier"_s].isEmpty() &&
                          QString::fromLatin1(challenge) == consent[u"code_challenge"_s];
        if (!verifierMatched || form[u"code"_s] != m_code ||
            form[u"redirect_uri"_s] != consent[u"redirect_uri"_s]) {
            return jsonAnswer(400, R"({"error":"invalid_grant","error_description":"Bad code"})");
        }
        // This fault and the next come after the checks, so they show only when the exchange was
        // otherwise correct.
        if (fault == Fault::tokenNotJson) {
            return jsonAnswer(200, "<html><body>Service unavailable</body></html>");
        }
        if (fault == Fault::noRefreshToken) {
            return jsonAnswer(200, R"({"access_token":"access-1","expires_in":3599})");
        }
        nlohmann::ordered_json answer = {{"access_token", "access-1"},
                                         {"expires_in", 3599},
                                         {"refresh_token", refreshToken.toStdString()},
                                         {"token_type", "Bearer"}};
        return jsonAnswer(200, QByteArray::fromStdString(answer.dump()));
    }
    if (grant == u"refresh_token") {
        if (fault == Fault::revokedToken || form[u"refresh_token"_s] != refreshToken) {
            return jsonAnswer(
                401,
                R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
        }
        return jsonAnswer(200, R"({"access_token":"access-2","expires_in":3599})");
    }
    return jsonAnswer(400, R"({"error":"unsupported_grant_type"})");
}

HttpResponse FakeGoogle::sheets(const HttpRequest &request, const Received &r)
{
    if (r.authorization != "Bearer access-2") {
        return jsonAnswer(401, R"({"error":{"code":401,"message":"Invalid Credentials"}})");
    }
    if (fault == Fault::sheetsQuota) {
        return jsonAnswer(429, R"({"error":{"code":429,"message":"Quota exceeded"}})");
    }
    if (fault == Fault::sheetsServerError) {
        return jsonAnswer(500, R"({"error":{"code":500,"message":"Internal error"}})");
    }
    if (request.method == "POST" && request.path == "/sheets/v4/spreadsheets") {
        if (fault == Fault::noSpreadsheetId) {
            return jsonAnswer(200, R"({"properties":{"title":"x"}})");
        }
        nlohmann::ordered_json answer;
        answer["spreadsheetId"] = spreadsheetId.toStdString();
        return jsonAnswer(200, QByteArray::fromStdString(answer.dump()));
    }
    if (request.method == "PUT") {
        // The write faults touch PUT alone, so creating the spreadsheet still succeeds and the
        // failure hits the later write.
        if (fault == Fault::writeQuota) {
            return jsonAnswer(429, R"({"error":{"code":429,"message":"Write quota exceeded"}})");
        }
        if (fault == Fault::writeSilent) {
            // The 200 below is still built, but whenAnswerable() withholds it.
            m_silent = true;
        }
        return jsonAnswer(200, R"({"updatedRows":1})");
    }
    return jsonAnswer(404, "{}");
}

// Returns true before anything is loaded; the rest runs in the reply handlers. With noBrowser the
// address isn't recorded in opened, but with neverConsent it is.
bool FakeBrowser::open(const QUrl &url)
{
    if (m_google.fault == FakeGoogle::Fault::noBrowser) {
        return false;
    }
    opened.append(url);
    // A browser that never comes back still took the address.
    if (m_google.fault == FakeGoogle::Fault::neverConsent) {
        return true;
    }
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // Adds the CA for this request alone, leaving the default configuration unchanged.
    tls.addCaCertificates(m_google.caFile(), QSsl::Pem);
    request.setSslConfiguration(tls);
    QNetworkReply *page = m_network.get(request);
    QObject::connect(page, &QNetworkReply::finished, page, [this, page] {
        page->deleteLater();
        redirect = QUrl::fromEncoded(QJsonDocument::fromJson(page->readAll())
                                         .object()
                                         .value(u"redirect"_s)
                                         .toString()
                                         .toLatin1());
        if (!strayFirst) {
            follow();
            return;
        }
        // The forged request keeps the genuine parameters except for state. It goes first, and the
        // true redirect follows once it has finished, so a test can see both how a wrong state is
        // answered and whether the right one is still accepted afterwards.
        QUrl forged = redirect;
        QUrlQuery query(forged);
        query.removeAllQueryItems(u"state"_s);
        query.addQueryItem(u"state"_s, u"forged"_s);
        forged.setQuery(query);
        QNetworkReply *stray = m_network.get(QNetworkRequest(forged));
        QObject::connect(stray, &QNetworkReply::finished, stray, [this, stray] {
            stray->deleteLater();
            strayStatus = stray->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            follow();
        });
    });
    return true;
}

void FakeBrowser::follow()
{
    QNetworkRequest request(redirect);
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/x-www-form-urlencoded"_s);
    // postRedirect sends the same address by POST with a small form body, which the content type
    // set above describes.
    QNetworkReply *back = m_google.fault == FakeGoogle::Fault::postRedirect
                              ? m_network.post(request, QByteArray("code=x"))
                              : m_network.get(request);
    QObject::connect(back, &QNetworkReply::finished, back, [this, back] {
        back->deleteLater();
        // Becomes 0 when no HTTP answer came, as an invalid QVariant converts to 0.
        answerStatus = back->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answerBody = back->readAll();
    });
}

// Blocks for up to two seconds and needs no event loop. The probe connection closes when socket
// goes out of scope.
bool portOpen(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(2000);
}
