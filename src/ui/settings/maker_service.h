#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include <qcorotask.h>

#include <optional>

class CredentialStore;
class QNetworkAccessManager;

// The maker's web service: the address of the online help and support requests.
// There is no built-in address; VIDEZER_SERVICE_URL gives the base address.
namespace MakerService {

constexpr qsizetype maxLogBytes = 262144;
constexpr int timeoutMs = 15000;
// Answers are small JSON objects; a longer one is cut off and treated as failed.
constexpr qint64 maxAnswerBytes = 1024 * 1024;

// The base address from the environment; empty when unset or not an http(s) address.
QUrl baseAddressFromEnvironment();

// Whether the station opens `address` as the Help Center: an http or https
// address with a host. Anything else the service sends is refused.
bool isHelpAddress(const QUrl &address);

// The operating system's locale name ("de_DE") and its form for HTTP ("de-DE").
QString systemLocaleName();
QString httpLocale(const QString &localeName);

// The log as sent: at most maxLogBytes of UTF-8, beginning right after a line feed.
// A longer log keeps the bytes after the first line feed at or after its length
// minus maxLogBytes (nothing without one); malformed UTF-8 is replaced.
QString cutLog(const QString &log);

struct SupportRequest {
    QString subject;            // trimmed; empty sends null
    QString description;        // trimmed
    std::optional<QString> log; // already cut
    QString osVersion;
    QString locale;
    QString appVersion;
};

// The JSON body: app, appVersion, osName, osVersion, locale, subject, description,
// plaintextLog, in that order.
QByteArray supportRequestBody(const SupportRequest &request);

// The outcome of a support request as the form shows it.
struct SupportAnswer {
    bool sent = false;
    std::optional<qint64> ticketId; // only when sent
    QString error;                  // only when not sent
};

// Reads an answer: `status` 0 means no HTTP answer at all.
// The texts of failures that bring no text of their own.
struct SupportErrorTexts {
    QString noAnswer;    // no connection, time-out
    QString serverError; // a refusal without a usable error text
};

SupportAnswer readSupportAnswer(int status, const QByteArray &body, const SupportErrorTexts &texts);

} // namespace MakerService

// Talks to the maker's service and keeps the help address with the locale it
// was fetched for in the credential store ("tw_help_url", "tw_help_url_locale").
class MakerServiceClient : public QObject {
    Q_OBJECT

public:
    // `credentials` may be null: the address is then kept for this run only.
    MakerServiceClient(const QUrl &base, CredentialStore *credentials, QObject *parent = nullptr);

    QUrl base() const { return m_base; }
    QUrl helpAddress() const { return m_helpAddress; }
    QString helpLocale() const { return m_helpLocale; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

    // Fetches the help address for `locale`; unless forced, only when none is known
    // or it was fetched for another locale. Failures go to the diagnostic log.
    QCoro::Task<> fetchHelpUrl(bool force, QString locale);

    // Sends the body; `texts` name the failures that bring no text of their own.
    QCoro::Task<MakerService::SupportAnswer>
    sendSupportRequest(QByteArray body, MakerService::SupportErrorTexts texts);

signals:
    void helpAddressChanged(const QUrl &address);

private:
    struct Exchange {
        int status = 0;
        QByteArray body;
        QString error;
    };
    QCoro::Task<Exchange> exchange(QString path, std::optional<QByteArray> body, QString locale);

    QUrl m_base;
    CredentialStore *m_credentials;
    QNetworkAccessManager *m_network;
    QUrl m_helpAddress;
    QString m_helpLocale;
    int m_timeoutMs = MakerService::timeoutMs;
};
