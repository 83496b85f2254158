#include "workflow/http_request_action.h"

#include "workflow/template_resolver.h"

#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>

namespace {

struct MediaType {
    QString type; // lower case, without parameters
    QString charset;
};

MediaType parseMediaType(const QString &header)
{
    const QStringList parts = header.split(u';');
    MediaType media{parts.value(0).trimmed().toLower(), QString()};
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString parameter = parts[i].trimmed();
        const qsizetype eq = parameter.indexOf(u'=');
        if (eq > 0 && parameter.left(eq).trimmed().compare(u"charset", Qt::CaseInsensitive) == 0) {
            QString value = parameter.mid(eq + 1).trimmed();
            if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
                value = value.mid(1, value.size() - 2);
            }
            media.charset = value;
        }
    }
    return media;
}

bool isTextOrXml(const QString &type)
{
    return type.startsWith(u"text/") || type == u"application/xml" || type.endsWith(u"+xml");
}

} // namespace

QString requestContentType(const QString &contentType)
{
    const MediaType media = parseMediaType(contentType);
    if (isTextOrXml(media.type) && media.charset.isEmpty()) {
        return contentType + QStringLiteral("; charset=utf-8");
    }
    return contentType;
}

std::optional<QString> decodeResponseBody(const QByteArray &body, const QString &contentType)
{
    const MediaType media = parseMediaType(contentType);
    QByteArray charset = media.charset.toLatin1();
    if (charset.isEmpty()) {
        charset = media.type == u"application/json" ? QByteArrayLiteral("utf-8")
                                                    : QByteArrayLiteral("iso-8859-1");
    }
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid()) {
        decoder = QStringDecoder(QStringDecoder::Latin1);
    }
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QCoro::Task<ChainContext> runHttpRequest(HttpRequestAction action, ChainContext context,
                                         ScanEntry scan, QNetworkAccessManager *network)
{
    const ChainContext failed = context.withVar(outputs::httpResponse(), QString());
    const QString urlText = resolveTemplate(action.urlTemplate, context.data, scan, &context.vars);
    const QUrl url(urlText, QUrl::TolerantMode);
    // Only web addresses: a scanned value that supplies the whole URL must not
    // make the station read local files (file:, qrc:, data:).
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        co_return failed;
    }

    QNetworkRequest request(url);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(
        nullptr, [](QNetworkReply *r) { r->deleteLater(); });
    if (action.method == u"POST") {
        const QString body =
            resolveTemplate(action.bodyTemplate, context.data, scan, &context.vars);
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          requestContentType(action.contentType));
        reply.reset(network->post(request, body.toUtf8()));
    } else {
        reply.reset(network->get(request));
    }

    // The limit covers the whole exchange, not just quiet periods.
    const qint64 limitMs =
        std::clamp<qint64>(action.timeoutSeconds, 0, std::numeric_limits<int>::max() / 1000) * 1000;
    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply.get(), [&timedOut, r = reply.get()] {
        timedOut = true;
        r->abort();
    });
    timer.start(std::chrono::milliseconds(limitMs));
    if (!reply->isFinished()) {
        co_await qCoro(reply.get()).waitForFinished();
    }
    timer.stop();

    if (timedOut || !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        // No HTTP answer at all: refused, unreachable, aborted or timed out.
        co_return failed;
    }
    const std::optional<QString> text =
        decodeResponseBody(reply->readAll(), QString::fromLatin1(reply->rawHeader("Content-Type")));
    co_return context.withVar(outputs::httpResponse(), text.value_or(QString()).trimmed());
}
