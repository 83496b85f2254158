#include "export/google_sheets_exporter.h"

#include "core/base/json_util.h"
#include "export/curl_http_client.h"
#include "export/export_error.h"
#include "export/google_loopback_listener.h"
#include "export/google_token_endpoint.h"
#include "platform/url_opener.h"

#include <QCryptographicHash>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTimer>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroSignal>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>

namespace {

const QString kScope = QStringLiteral("https://www.googleapis.com/auth/spreadsheets");
const QString kSheetsService = QStringLiteral("The Google Sheets service");

QUrl endpoint(const char *variable, const char *fallback)
{
    const QByteArray value = qgetenv(variable).trimmed();
    return QUrl::fromEncoded(value.isEmpty() ? QByteArray(fallback) : value);
}

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// 32 bytes from the system's secure source, as 43 URL-safe characters.
QByteArray randomToken()
{
    std::array<quint32, 8> words;
    QRandomGenerator::system()->generate(words.begin(), words.end());
    return base64Url(QByteArray(reinterpret_cast<const char *>(words.data()),
                                static_cast<qsizetype>(sizeof words)));
}

QString percentEncoded(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// Writes the text as a JSON string straight into the body, UTF-16 to UTF-8 in
// one pass: a large table has hundreds of thousands of cells, and a converted
// copy of each one cost more than the rest of the body.
void appendJsonString(QByteArray &out, QStringView text)
{
    static constexpr char hex[] = "0123456789abcdef";
    const qsizetype start = out.size();
    // At most six bytes per UTF-16 unit (a control character's \u escape).
    out.resize(start + 2 + 6 * text.size());
    char *p = out.data() + start;
    *p++ = '"';
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x20 && c < 0x80) {
            if (c == u'"' || c == u'\\') {
                *p++ = '\\';
            }
            *p++ = static_cast<char>(c);
        } else if (c < 0x20) {
            *p++ = '\\';
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xF];
        } else if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                   text[i + 1].isLowSurrogate()) {
            const char32_t u = QChar::surrogateToUcs4(c, text[++i].unicode());
            *p++ = static_cast<char>(0xF0 | (u >> 18));
            *p++ = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // A lone half of a surrogate pair becomes U+FFFD, as in the CSV files.
            const char16_t v = QChar::isSurrogate(c) ? char16_t(0xFFFD) : c;
            *p++ = static_cast<char>(0xE0 | (v >> 12));
            *p++ = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (v & 0x3F));
        }
    }
    *p++ = '"';
    out.resize(p - out.constData());
}

// The forms of the OAuth flow, built outside the coroutines that send them:
// GCC 12 rejects a braced list of string pairs inside a coroutine.
QByteArray refreshForm(const QString &clientId, const QString &clientSecret,
                       const QString &refreshToken)
{
    return formEncoded({{QStringLiteral("client_id"), clientId},
                        {QStringLiteral("client_secret"), clientSecret},
                        {QStringLiteral("refresh_token"), refreshToken},
                        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
}

QUrl consentAddress(QUrl authorization, const QString &clientId, const QString &redirectUri,
                    const QString &state, const QByteArray &challenge)
{
    authorization.setQuery(QString::fromLatin1(
        formEncoded({{QStringLiteral("response_type"), QStringLiteral("code")},
                     {QStringLiteral("client_id"), clientId},
                     {QStringLiteral("redirect_uri"), redirectUri},
                     {QStringLiteral("scope"), kScope},
                     {QStringLiteral("state"), state},
                     {QStringLiteral("code_challenge"), QString::fromLatin1(challenge)},
                     {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}})));
    return authorization;
}

QByteArray codeExchangeForm(const QString &clientId, const QString &clientSecret,
                            const QString &code, const QByteArray &verifier,
                            const QString &redirectUri)
{
    return formEncoded({{QStringLiteral("client_id"), clientId},
                        {QStringLiteral("client_secret"), clientSecret},
                        {QStringLiteral("code"), code},
                        {QStringLiteral("code_verifier"), QString::fromLatin1(verifier)},
                        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                        {QStringLiteral("redirect_uri"), redirectUri}});
}

// Sends the Sheets API requests with a Bearer token obtained from the refresh
// token before the first request and again whenever it expires, all over one
// HTTP client. Tokens stay in this object and go when it does.
class SheetsClient {
public:
    SheetsClient(const GoogleSheetsExporter::Options &options, QString clientId,
                 QString clientSecret, QString refreshToken)
        : m_options(options), m_clientId(std::move(clientId)),
          m_clientSecret(std::move(clientSecret)), m_refreshToken(std::move(refreshToken)),
          m_http(options.transferTimeout, options.caFile)
    {
    }

    // The answer's body; throws ExportError for every failure.
    QCoro::Task<QByteArray> send(QByteArray verb, QString path, QUrlQuery query, QByteArray body)
    {
        if (m_accessToken.isEmpty() || QDateTime::currentDateTimeUtc() >= m_expiry) {
            co_await refresh();
        }
        QByteArray base = m_options.endpoints.sheets.toEncoded();
        if (!base.endsWith('/')) {
            base.append('/');
        }
        QUrl url = QUrl::fromEncoded(base + path.toLatin1());
        if (!query.isEmpty()) {
            url.setQuery(query);
        }
        CurlHttpClient::Headers headers;
        headers.append({QByteArrayLiteral("Authorization"), "Bearer " + m_accessToken.toUtf8()});
        headers.append({QByteArrayLiteral("Content-Type"),
                        QByteArrayLiteral("application/json; charset=utf-8")});
        const HttpAnswer answer =
            co_await m_http.send(std::move(verb), url, std::move(headers), std::move(body));
        if (answer.status < 200 || answer.status > 299) {
            throw ExportError(googleAnswerError(answer, kSheetsService));
        }
        co_return answer.body;
    }

private:
    QCoro::Task<> refresh()
    {
        const GoogleTokens tokens =
            co_await requestGoogleTokens(m_http, m_options.endpoints.token,
                                         refreshForm(m_clientId, m_clientSecret, m_refreshToken));
        m_accessToken = tokens.accessToken;
        // A minute early, so that a token never expires on its way.
        const qint64 lifetime = tokens.expiresInSeconds;
        m_expiry = lifetime > 0 ? QDateTime::currentDateTimeUtc().addSecs(lifetime - 60)
                                : QDateTime::currentDateTimeUtc().addSecs(3000);
    }

    const GoogleSheetsExporter::Options &m_options;
    QString m_clientId;
    QString m_clientSecret;
    QString m_refreshToken;
    CurlHttpClient m_http; // the refresh and the Sheets calls share its connections
    QString m_accessToken;
    QDateTime m_expiry;
};

} // namespace

GoogleEndpoints GoogleEndpoints::fromEnvironment()
{
    return {endpoint("VIDEZER_GOOGLE_AUTH_URL", "https://accounts.google.com/o/oauth2/v2/auth"),
            endpoint("VIDEZER_GOOGLE_TOKEN_URL", "https://oauth2.googleapis.com/token"),
            endpoint("VIDEZER_GOOGLE_SHEETS_URL", "https://sheets.googleapis.com/")};
}

GoogleSheetsExporter::GoogleSheetsExporter(UrlOpener *urlOpener, Options options)
    : m_urlOpener(urlOpener), m_options(std::move(options))
{
}

QUrl GoogleSheetsExporter::spreadsheetUrl(const QString &spreadsheetId)
{
    return QUrl::fromEncoded("https://docs.google.com/spreadsheets/d/" +
                             QUrl::toPercentEncoding(spreadsheetId));
}

QCoro::Task<QString> GoogleSheetsExporter::authenticate(QString clientId,
                                                        QString clientSecret) const
{
    // Read before the first suspension: this object need not outlive the call.
    const Options options = m_options;
    UrlOpener *const urlOpener = m_urlOpener;

    const QByteArray verifier = randomToken();
    const QByteArray challenge =
        base64Url(QCryptographicHash::hash(verifier, QCryptographicHash::Sha256));
    const QString state = QString::fromLatin1(randomToken());

    GoogleLoopbackListener listener(state);
    if (!listener.listen()) {
        throw ExportError(listener.error());
    }
    CurlHttpClient http(options.transferTimeout, options.caFile);
    const QString timedOut =
        QStringLiteral("The sign-in timed out: it was not completed within %1 seconds.")
            .arg(std::chrono::ceil<std::chrono::seconds>(options.signInLimit).count());
    bool expired = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &listener, [&] {
        expired = true;
        listener.fail(timedOut);
        http.cancel();
    });
    limit.start(options.signInLimit);

    const QUrl consent = consentAddress(options.endpoints.authorization, clientId,
                                        listener.redirectUri(), state, challenge);
    if (urlOpener && !urlOpener->open(consent)) {
        throw ExportError(QStringLiteral("The browser could not be opened for the Google "
                                         "sign-in."));
    }
    if (!listener.isDecided()) {
        co_await qCoro(&listener, &GoogleLoopbackListener::decided);
    }
    if (!listener.error().isEmpty()) {
        throw ExportError(listener.error());
    }

    QString error;
    QString refreshToken;
    try {
        const GoogleTokens tokens =
            co_await requestGoogleTokens(http, options.endpoints.token,
                                         codeExchangeForm(clientId, clientSecret, listener.code(),
                                                          verifier, listener.redirectUri()));
        refreshToken = tokens.refreshToken;
    } catch (const ExportError &failure) {
        error = failure.message();
    }
    if (expired) {
        error = timedOut;
    } else if (error.isEmpty() && refreshToken.isEmpty()) {
        error = QStringLiteral("No refresh token returned. Ensure your OAuth consent screen "
                               "requests offline access and is configured as a Desktop app.");
    }
    listener.finish(error.isEmpty());
    if (!error.isEmpty()) {
        throw ExportError(error);
    }
    co_return refreshToken;
}

qsizetype appendValuesBody(QByteArray &body, const ExportTable &table, qsizetype firstRow,
                           qsizetype maxBytes)
{
    body.append("{\"values\":[");
    qsizetype row = firstRow;
    while (row < table.rowCount && (row == firstRow || body.size() < maxBytes)) {
        body.append(row == firstRow ? "[" : ",[");
        for (qsizetype column = 0; column < table.columnCount; ++column) {
            if (column > 0) {
                body.append(',');
            }
            appendJsonString(body, table.cell(row, column));
        }
        body.append(']');
        ++row;
    }
    body.append("]}");
    return row;
}

QCoro::Task<QString> GoogleSheetsExporter::exportBatch(QString clientId, QString clientSecret,
                                                       ExportConfig config, QString refreshToken,
                                                       QList<ScanEntry> scans,
                                                       WorkflowOutputs workflowOutputs) const
{
    const Options options = m_options;
    const qint64 cells = (static_cast<qint64>(scans.size()) + 1) * config.columns.size();
    if (cells > cellLimit) {
        throw ExportError(QStringLiteral("The table has %1 cells (%2 rows of %3 columns), more "
                                         "than the %4 a Google spreadsheet can hold.")
                              .arg(cells)
                              .arg(scans.size() + 1)
                              .arg(config.columns.size())
                              .arg(cellLimit));
    }

    SheetsClient client(options, std::move(clientId), std::move(clientSecret),
                        std::move(refreshToken));
    Json create;
    create["properties"]["title"] = json::toStd(config.name);
    const QByteArray created =
        co_await client.send("POST", QStringLiteral("v4/spreadsheets"), {}, json::dump(create));
    const QString id =
        QJsonDocument::fromJson(created).object().value(QLatin1String("spreadsheetId")).toString();
    if (id.isEmpty()) {
        throw ExportError(QStringLiteral("%1 created no spreadsheet: its answer carries no "
                                         "spreadsheet id.")
                              .arg(kSheetsService));
    }

    const auto table = std::make_shared<const ExportTable>(
        ExportEngine::buildRows(config, scans, workflowOutputs));
    scans.clear();
    const QString idSegment = percentEncoded(id);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("valueInputOption"), QStringLiteral("RAW"));
    const auto path = [&idSegment](qsizetype row) {
        const QString range =
            row == 0 ? QString::fromLatin1(sheetName)
                     : QStringLiteral("%1!A%2").arg(QLatin1String(sheetName)).arg(row + 1);
        return QStringLiteral("v4/spreadsheets/%1/values/%2").arg(idSegment, percentEncoded(range));
    };
    // Bodies are built on a worker while the one before uploads on another.
    // The worker shares the table, as it may outlive this coroutine when an
    // upload fails.
    struct ValuesBody {
        QByteArray bytes;
        qsizetype nextRow = 0;
    };
    const auto buildBody = [table](qsizetype row, qsizetype maxBytes) {
        return QtConcurrent::run([table, maxBytes, row] {
            ValuesBody body;
            body.bytes.reserve(maxBytes + 64 * 1024);
            body.nextRow = appendValuesBody(body.bytes, *table, row, maxBytes);
            return body;
        });
    };
    // The writes reach the service one after the other, in order, while the
    // next body is being built. The first one is small, so that the upload
    // starts at once instead of after a whole body.
    QFutureWatcher<ValuesBody> building;
    building.setFuture(buildBody(0, std::min<qsizetype>(options.maxRequestBytes, 256 * 1024)));
    qsizetype row = 0;
    while (true) {
        if (!building.isFinished()) {
            co_await qCoro(&building, &QFutureWatcherBase::finished);
        }
        ValuesBody body = building.result();
        QCoro::Task<QByteArray> sending =
            client.send("PUT", path(row), query, std::move(body.bytes));
        row = body.nextRow;
        if (row < table->rowCount) {
            building.setFuture(buildBody(row, options.maxRequestBytes));
        }
        co_await sending;
        if (row >= table->rowCount) {
            break;
        }
    }
    co_return spreadsheetUrl(id).toString(QUrl::FullyEncoded);
}
