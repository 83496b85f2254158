#include "export/curl_http_client.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QCoro/QCoroFuture>

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

size_t appendBody(char *data, size_t size, size_t count, void *answer)
{
    static_cast<HttpAnswer *>(answer)->body.append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// Keeps the reason phrase of the last status line: interim answers (100
// Continue) and a proxy's answer to CONNECT come before the real one.
size_t readHeader(char *data, size_t size, size_t count, void *answer)
{
    const QByteArray line(data, static_cast<qsizetype>(size * count));
    if (line.startsWith("HTTP/")) {
        const QList<QByteArray> parts = line.trimmed().split(' ');
        static_cast<HttpAnswer *>(answer)->reason = QString::fromLatin1(parts.mid(2).join(' '));
    }
    return size * count;
}

// Watches one transfer for a cancel and for silence: libcurl's own low-speed
// limit averages over several seconds, which made a time-out arrive late.
struct Watch {
    const std::atomic_bool &cancelled;
    std::chrono::milliseconds idleLimit;
    std::chrono::steady_clock::time_point lastProgress = std::chrono::steady_clock::now();
    curl_off_t bytes = 0;
    bool idle = false;
};

int checkProgress(void *watched, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up)
{
    auto &watch = *static_cast<Watch *>(watched);
    if (watch.cancelled) {
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (down + up != watch.bytes) {
        watch.bytes = down + up;
        watch.lastProgress = now;
    } else if (now - watch.lastProgress > watch.idleLimit) {
        watch.idle = true;
        return 1;
    }
    return 0;
}

} // namespace

// The libcurl handle, shared with the worker of a transfer in flight so that
// it outlives an abandoned client until the transfer has ended.
struct CurlHttpClient::Handle {
    CURL *curl;
    std::chrono::milliseconds transferTimeout;
    QByteArray caFile;
    std::atomic_bool cancelled = false;

    Handle(std::chrono::milliseconds timeout, const QString &authorities)
        : transferTimeout(timeout), caFile(authorities.toLocal8Bit())
    {
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        curl = curl_easy_init();
    }
    ~Handle() { curl_easy_cleanup(curl); }

    HttpAnswer perform(const QByteArray &verb, const QUrl &url, const Headers &headers,
                       const QByteArray &body);
};

HttpAnswer CurlHttpClient::Handle::perform(const QByteArray &verb, const QUrl &url,
                                           const Headers &headers, const QByteArray &body)
{
    HttpAnswer answer;
    if (!curl) {
        answer.transportError = QStringLiteral("The HTTP library could not be started");
        return answer;
    }
    // Clears the options of the last request; the open connections stay.
    curl_easy_reset(curl);
    const QByteArray address = url.toEncoded();
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // HTTP/1.1 even where the peer offers HTTP/2: one large upload at a time
    // gains nothing from streams, and libcurl's HTTP/2 uploads are slower.
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    }
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transferTimeout.count()));
    // Called at least once a second, also while nothing moves.
    Watch watch{cancelled, transferTimeout};
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
    if (verb == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (verb != "POST") {
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, verb.constData());
        }
        // Sent from the caller's buffer, without a copy.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_UPLOAD_BUFFERSIZE, 512L * 1024);
    }
    // No "Expect: 100-continue" before large bodies: it costs a round trip per
    // request, and a second's stall where a server ignores it.
    curl_slist *list = curl_slist_append(nullptr, "Expect:");
    for (const auto &[name, value] : headers) {
        list = curl_slist_append(list, QByteArray(name + ": " + value).constData());
    }
    const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(
        list, curl_slist_free_all);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        answer.status = static_cast<int>(status);
        return answer;
    }
    const QString reason = errorText[0] != '\0' ? QString::fromUtf8(errorText).trimmed()
                                                : QString::fromUtf8(curl_easy_strerror(result));
    answer = HttpAnswer{};
    answer.timedOut = result == CURLE_OPERATION_TIMEDOUT || watch.idle;
    answer.transportError = result == CURLE_ABORTED_BY_CALLBACK && !watch.idle
                                ? QStringLiteral("The transfer was cancelled")
                                : reason;
    return answer;
}

CurlHttpClient::CurlHttpClient(std::chrono::milliseconds transferTimeout, QString caFile)
    : m_handle(std::make_shared<Handle>(transferTimeout, caFile))
{
}

CurlHttpClient::~CurlHttpClient()
{
    cancel();
}

void CurlHttpClient::cancel()
{
    m_handle->cancelled = true;
}

QCoro::Task<HttpAnswer> CurlHttpClient::send(QByteArray verb, QUrl url, Headers headers,
                                             QByteArray body)
{
    // The worker holds the handle too, for as long as the transfer runs. The
    // future is named: GCC 12 destroys a lambda twice when it is a temporary
    // of a co_await expression.
    QFuture<HttpAnswer> transfer =
        QtConcurrent::run([handle = m_handle, verb = std::move(verb), url = std::move(url),
                           headers = std::move(headers), body = std::move(body)] {
            return handle->perform(verb, url, headers, body);
        });
    co_return co_await transfer;
}
