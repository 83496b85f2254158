#include "workflow/smtp_mailer.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <QUuid>

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace {

QString headerValue(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

void appendWord(QByteArray &out, const QByteArray &utf8)
{
    if (!out.isEmpty()) {
        out += "\r\n ";
    }
    out += "=?UTF-8?B?" + utf8.toBase64() + "?=";
}

QByteArray encodedWord(const QString &text)
{
    const QString clean = headerValue(text);
    bool ascii = true;
    for (QChar ch : clean) {
        ascii = ascii && ch.unicode() >= 0x20 && ch.unicode() < 0x7f;
    }
    if (ascii) {
        return clean.toLatin1();
    }
    // Encoded words are limited in length; split the text between characters.
    QByteArray out;
    QByteArray chunk;
    const QList<uint> chars = clean.toUcs4();
    for (uint ch : chars) {
        const char32_t one = ch;
        const QByteArray bytes = QString::fromUcs4(&one, 1).toUtf8();
        if ((chunk.size() + bytes.size()) > 45) {
            appendWord(out, chunk);
            chunk.clear();
        }
        chunk += bytes;
    }
    if (!chunk.isEmpty()) {
        appendWord(out, chunk);
    }
    return out;
}

// The address alone, for the SMTP envelope: "Desk <desk@example.com>" gives
// "desk@example.com" (the server refuses a name there); headers keep the text
// as written.
QString envelopeAddress(const QString &text)
{
    const QString trimmed = text.trimmed();
    const qsizetype open = trimmed.lastIndexOf(u'<');
    if (open >= 0 && trimmed.endsWith(u'>')) {
        return trimmed.mid(open + 1, trimmed.size() - open - 2).trimmed();
    }
    return trimmed;
}

// The right side of a Message-ID: the sender's domain when it is a plain dot-atom,
// else this machine's name when it is one, else "localhost".
QByteArray messageIdDomain(const QString &from)
{
    static const QRegularExpression dotAtom(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*$"));
    const QString address = envelopeAddress(from);
    const qsizetype at = address.lastIndexOf(u'@');
    for (const QString &domain :
         {at < 0 ? QString() : address.mid(at + 1), QSysInfo::machineHostName()}) {
        if (dotAtom.match(domain).hasMatch()) {
            return domain.toLatin1();
        }
    }
    return "localhost";
}

struct Upload {
    QByteArray data;
    qsizetype offset = 0;
};

size_t readUpload(char *buffer, size_t size, size_t count, void *user)
{
    auto *upload = static_cast<Upload *>(user);
    const size_t room = size * count;
    const size_t left = static_cast<size_t>(upload->data.size() - upload->offset);
    const size_t n = std::min(room, left);
    memcpy(buffer, upload->data.constData() + upload->offset, n);
    upload->offset += static_cast<qsizetype>(n);
    return n;
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

QByteArray formatMailMessage(const MailMessage &message, const QDateTime &date)
{
    QByteArray out;
    // Zone abbreviations ("CET") are not allowed in mail; the RFC 2822 form has "+0100".
    out += "Date: " + date.toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    out += "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
           messageIdDomain(message.from) + ">\r\n";
    // Addresses come from the station's settings; they are kept to one line.
    out += "From: " + headerValue(message.from).toUtf8() + "\r\n";
    QStringList recipients;
    for (const QString &to : message.to) {
        recipients.append(headerValue(to));
    }
    out += "To: " + recipients.join(QStringLiteral(", ")).toUtf8() + "\r\n";
    out += "Subject: " + encodedWord(message.subject) + "\r\n";
    out += "MIME-Version: 1.0\r\n";
    out += "Content-Type: text/plain; charset=UTF-8\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    QString body = message.body;
    body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    body.replace(u'\n', QStringLiteral("\r\n"));
    const QByteArray encoded = body.toUtf8().toBase64();
    for (qsizetype i = 0; i < encoded.size(); i += 76) {
        out += encoded.mid(i, 76) + "\r\n";
    }
    return out;
}

QString sendMail(const MailServer &server, const MailMessage &message, const QDateTime &date)
{
    if (server.host.isEmpty() || message.to.isEmpty()) {
        return QStringLiteral("No server or no recipient.");
    }
    initCurlOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        return QStringLiteral("Cannot start the mail client.");
    }
    CURL *c = curl.get();

    QUrl url;
    url.setScheme(server.implicitTls ? QStringLiteral("smtps") : QStringLiteral("smtp"));
    url.setHost(server.host);
    url.setPort(server.port);
    const QByteArray urlText = url.toEncoded();
    const QByteArray username = server.username.toUtf8();
    const QByteArray password = server.password.toUtf8();
    const QByteArray from = envelopeAddress(message.from).toUtf8();
    const QByteArray caFile = server.caFile.toUtf8();

    curl_slist *recipients = nullptr;
    for (const QString &to : message.to) {
        recipients = curl_slist_append(recipients, envelopeAddress(to).toUtf8().constData());
    }
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipientList(recipients,
                                                                              curl_slist_free_all);

    Upload upload{formatMailMessage(message, date), 0};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    const long timeout = static_cast<long>(server.timeout.count());

    curl_easy_setopt(c, CURLOPT_URL, urlText.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     server.requireTls ? long(CURLUSESSL_ALL) : long(CURLUSESSL_TRY));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    }
    if (!username.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, username.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, timeout);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode result = curl_easy_perform(c);
    if (result != CURLE_OK) {
        const QString detail = QString::fromUtf8(errorBuffer);
        return detail.isEmpty() ? QString::fromUtf8(curl_easy_strerror(result)) : detail;
    }
    return {};
}
