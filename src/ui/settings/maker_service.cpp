#include "ui/settings/maker_service.h"

#include "core/base/json_util.h"
#include "core/diag_log.h"
#include "platform/credential_store.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <qcoronetworkreply.h>

#include <nlohmann/json.hpp>

namespace {

const QString kHelpUrlKey = QStringLiteral("tw_help_url");
const QString kHelpLocaleKey = QStringLiteral("tw_help_url_locale");

QUrl joined(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString basePath = url.path();
    while (basePath.endsWith(u'/')) {
        basePath.chop(1);
    }
    url.setPath(basePath + path);
    return url;
}

} // namespace

namespace MakerService {

QUrl baseAddressFromEnvironment()
{
    const QUrl url(qEnvironmentVariable("VIDEZER_SERVICE_URL").trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        return {};
    }
    return url;
}

bool isHelpAddress(const QUrl &address)
{
    const QString scheme = address.scheme().toLower();
    return address.isValid() && !address.host().isEmpty() &&
           (scheme == u"http" || scheme == u"https");
}

QString systemLocaleName()
{
    return QLocale::system().name();
}

QString httpLocale(const QString &localeName)
{
    QString tag = localeName;
    return tag.replace(u'_', u'-');
}

QString cutLog(const QString &log)
{
    const QByteArray utf8 = log.toUtf8();
    if (utf8.size() <= maxLogBytes) {
        return log;
    }
    const qsizetype feed = utf8.indexOf('\n', utf8.size() - maxLogBytes);
    if (feed < 0) {
        return QString();
    }
    return QString::fromUtf8(utf8.mid(feed + 1));
}

QByteArray supportRequestBody(const SupportRequest &request)
{
    Json body = Json::object();
    body["app"] = "videzer";
    body["appVersion"] = request.appVersion;
    body["osName"] = "linux";
    body["osVersion"] = request.osVersion;
    body["locale"] = request.locale;
    body["subject"] = request.subject.isEmpty() ? Json(nullptr) : Json(request.subject);
    body["description"] = request.description;
    body["plaintextLog"] = request.log ? Json(*request.log) : Json(nullptr);
    return json::dump(body);
}

SupportAnswer readSupportAnswer(int status, const QByteArray &body, const SupportErrorTexts &texts)
{
    if (status == 0) {
        return {false, std::nullopt, texts.noAnswer};
    }
    Json answer;
    try {
        answer = body.trimmed().isEmpty() ? Json::object() : json::parse(body);
    } catch (const Json::exception &) {
        answer = nullptr;
    }
    if (status >= 200 && status < 300) {
        SupportAnswer sent{true, std::nullopt, {}};
        if (answer.is_object() && answer.contains("ticketId") &&
            answer["ticketId"].is_number_integer()) {
            sent.ticketId = answer["ticketId"].get<qint64>();
        }
        return sent;
    }
    if (answer.is_object()) {
        for (const char *key : {"message", "error", "detail", "title"}) {
            if (answer.contains(key) && answer[key].is_string()) {
                return {false, std::nullopt, answer[key].get<QString>()};
            }
        }
    }
    return {false, std::nullopt, texts.serverError};
}

} // namespace MakerService

MakerServiceClient::MakerServiceClient(const QUrl &base, CredentialStore *credentials,
                                       QObject *parent)
    : QObject(parent), m_base(base), m_credentials(credentials),
      m_network(new QNetworkAccessManager(this))
{
    if (m_credentials) {
        const QUrl stored(m_credentials->read(kHelpUrlKey));
        if (MakerService::isHelpAddress(stored)) {
            m_helpAddress = stored;
        }
        m_helpLocale = m_credentials->read(kHelpLocaleKey);
    }
}

QCoro::Task<MakerServiceClient::Exchange>
MakerServiceClient::exchange(QString path, std::optional<QByteArray> body, QString locale)
{
    if (m_base.isEmpty()) {
        co_return Exchange{0, {}, QStringLiteral("no service address")};
    }
    QNetworkRequest request(joined(m_base, path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!locale.isEmpty()) {
        request.setRawHeader("Accept-Language", locale.toUtf8());
        request.setRawHeader("X-TW-App", "videzer");
    }
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        body ? m_network->post(request, *body) : m_network->get(request),
        [](QNetworkReply *r) { r->deleteLater(); });
    // The limit covers the whole exchange, and an endless answer is cut off.
    bool failed = false;
    QString error;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, reply.get(), [&, r = reply.get()] {
        failed = true;
        error = QStringLiteral("timed out");
        r->abort();
    });
    connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
            [&, r = reply.get()](qint64 received, qint64) {
                if (received > MakerService::maxAnswerBytes && !failed) {
                    failed = true;
                    error = QStringLiteral("answer too long");
                    r->abort();
                }
            });
    timer.start(m_timeoutMs);
    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished();
    }
    timer.stop();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (failed || !status.isValid()) {
        co_return Exchange{0, {}, failed ? error : reply->errorString()};
    }
    co_return Exchange{status.toInt(), reply->readAll(), {}};
}

QCoro::Task<> MakerServiceClient::fetchHelpUrl(bool force, QString locale)
{
    if (!force && m_helpAddress.isValid() && m_helpLocale == locale) {
        co_return;
    }
    const Exchange answer =
        co_await exchange(QStringLiteral("/api/help-url"), std::nullopt, locale);
    QString url;
    try {
        if (answer.status == 0) {
            throw std::runtime_error(answer.error.toStdString());
        }
        if (answer.status < 200 || answer.status >= 300) {
            throw std::runtime_error("HTTP " + std::to_string(answer.status));
        }
        const Json object = json::parse(answer.body);
        if (!object.is_object()) {
            throw std::runtime_error("the answer is not a JSON object");
        }
        url = json::stringOr(object, "url");
    } catch (const std::exception &e) {
        DiagLog::instance().log(QStringLiteral("fetchHelpUrl: failed: ") +
                                QString::fromUtf8(e.what()));
        co_return;
    }
    if (url.isEmpty()) {
        co_return;
    }
    const QUrl address(url);
    if (!MakerService::isHelpAddress(address)) {
        DiagLog::instance().log(
            QStringLiteral("fetchHelpUrl: refused an address that is not http or https (scheme "
                           "\"%1\")")
                .arg(address.scheme()));
        co_return;
    }
    m_helpAddress = address;
    m_helpLocale = locale;
    if (m_credentials) {
        m_credentials->write(kHelpUrlKey, url);
        m_credentials->write(kHelpLocaleKey, locale);
    }
    emit helpAddressChanged(m_helpAddress);
}

QCoro::Task<MakerService::SupportAnswer>
MakerServiceClient::sendSupportRequest(QByteArray body, MakerService::SupportErrorTexts texts)
{
    const Exchange answer = co_await exchange(QStringLiteral("/api/support"), body, QString());
    co_return MakerService::readSupportAnswer(answer.status, answer.body, texts);
}
