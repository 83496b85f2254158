#include "intake/tarnwick_server.h"

#include "core/app_state.h"
#include "core/base/open_file_limit.h"
#include "core/diag_log.h"
#include "intake/http_connection.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kNotFound = QStringLiteral("Not found.");

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// The body as a JSON object: empty or white space is the empty object; text
// that is not UTF-8, not JSON or not an object is an error.
Json readJsonBody(const QByteArray &body)
{
    if (!body.isValidUtf8()) {
        throw failure(QStringLiteral("request body is not valid UTF-8"));
    }
    // A body that starts with a visible ASCII character is not blank; only
    // other bodies are decoded to look for white space beyond ASCII.
    const auto visible = std::find_if(body.cbegin(), body.cend(),
                                      [](char c) { return c != ' ' && (c < '\t' || c > '\r'); });
    if (visible == body.cend() ||
        (static_cast<uchar>(*visible) >= 0x80 && QString::fromUtf8(body).trimmed().isEmpty())) {
        return Json::object();
    }
    Json value = json::parse(body);
    if (!value.is_object()) {
        throw failure(QStringLiteral("request body is not a JSON object"));
    }
    return value;
}

// An optional text key: absent and null give nothing, another type is an error.
std::optional<QString> optionalString(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_string()) {
        throw failure(QStringLiteral("\"%1\" must be a string, not %2")
                          .arg(QLatin1String(key), QLatin1String(it->type_name())));
    }
    return json::toQString(it->get<std::string>());
}

std::optional<QString> requiredString(const Json &object, const char *key)
{
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return json::toQString(it->get<std::string>());
}

// Strict Base64: the standard alphabet with padding, nothing else.
std::optional<QByteArray> decodeBase64(const QString &text)
{
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    const auto result =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result) {
        return std::nullopt;
    }
    return result.decoded;
}

// Whether a client waits to be accepted on the listening socket.
bool clientWaiting(int listening)
{
    pollfd waiting{listening, POLLIN, 0};
    return ::poll(&waiting, 1, 0) > 0 && (waiting.revents & POLLIN) != 0;
}

HttpResponse success(Json body)
{
    return HttpResponse::json(200, body);
}

} // namespace

namespace {

// Pending clients beyond this wait in the kernel's queue, not in ours.
constexpr int kListenBacklog = 1024;
// What all unfinished requests together may hold: sixteen requests of the
// largest body, or thousands of phones' scans.
constexpr qint64 kRequestMemoryBound = 16 * 1024 * 1024;
// After running out of descriptors, accepting is tried again this much later
// unless a connection closes first.
constexpr int kAcceptRetryMs = 100;

// A bind that failed because the port is taken says on which address family,
// as another program may hold it on one of them only.
QString portTakenError(quint16 port, const QString &bindError)
{
    QStringList taken;
    for (const auto &[any, family] :
         {std::pair{QHostAddress::AnyIPv4, "IPv4"}, std::pair{QHostAddress::AnyIPv6, "IPv6"}}) {
        QTcpServer probe;
        if (!probe.listen(any, port) && probe.serverError() == QAbstractSocket::AddressInUseError) {
            taken << QLatin1String(family);
        }
    }
    if (taken.isEmpty()) {
        return bindError;
    }
    return QStringLiteral("Another program already listens on this port (%1).")
        .arg(taken.join(QLatin1String(" and ")));
}

} // namespace

TarnwickServer::TarnwickServer(const Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_requestBudget(kRequestMemoryBound)
{
    m_acceptRetry.setSingleShot(true);
    m_acceptRetry.setInterval(kAcceptRetryMs);
    connect(&m_acceptRetry, &QTimer::timeout, this, &TarnwickServer::acceptConnections);
}

qsizetype TarnwickServer::connectionBoundFor(qint64 openFileLimit)
{
    // A fixed share for the station's own files plus one eighth for what the
    // workflows open at the same time; never so many that a flood of idle
    // clients costs real memory.
    const qint64 reserve = 64 + openFileLimit / 8;
    return static_cast<qsizetype>(std::clamp<qint64>(openFileLimit - reserve, 8, 4096));
}

TarnwickServer::~TarnwickServer()
{
    stop();
}

std::optional<QString> TarnwickServer::start(int port, AppState &appState)
{
    stop();
    if (port < 0 || port > 65535) {
        return QStringLiteral("Port %1 is out of range.").arg(port);
    }
    auto listener = std::make_unique<QTcpServer>();
    listener->setListenBacklogSize(kListenBacklog);
    if (!listener->listen(QHostAddress::Any, static_cast<quint16>(port))) {
        if (listener->serverError() == QAbstractSocket::AddressInUseError) {
            return portTakenError(static_cast<quint16>(port), listener->errorString());
        }
        return listener->errorString();
    }
    m_maxConnections = m_maxConnectionsSetting > 0 ? m_maxConnectionsSetting
                                                   : connectionBoundFor(openFileLimit::current());
    m_appState = &appState;
    m_listener = std::move(listener);
    // Connections are accepted here rather than by QTcpServer, which keeps
    // trying in a loop when accept fails for want of descriptors.
    m_listener->pauseAccepting();
    m_acceptNotifier =
        std::make_unique<QSocketNotifier>(m_listener->socketDescriptor(), QSocketNotifier::Read);
    connect(m_acceptNotifier.get(), &QSocketNotifier::activated, this,
            &TarnwickServer::acceptConnections);
    return std::nullopt;
}

void TarnwickServer::stop()
{
    m_acceptRetry.stop();
    m_acceptFailing = false;
    m_full = false;
    m_acceptNotifier.reset();
    if (m_listener) {
        m_listener->close();
        m_listener.reset();
    }
    // A connection may be the one whose request led here, so it goes later.
    const QList<HttpConnection *> open = std::exchange(m_connections, {});
    for (HttpConnection *connection : open) {
        connection->disconnect(this);
        connection->abort();
        connection->deleteLater();
    }
    m_appState = nullptr;
}

bool TarnwickServer::isRunning() const
{
    return m_listener != nullptr;
}

int TarnwickServer::boundPort() const
{
    return m_listener ? m_listener->serverPort() : -1;
}

void TarnwickServer::acceptConnections()
{
    if (!m_acceptNotifier || m_acceptRetry.isActive()) {
        return;
    }
    const int listening = static_cast<int>(m_listener->socketDescriptor());
    for (;;) {
        if (m_connections.size() >= m_maxConnections) {
            if (!clientWaiting(listening)) {
                break;
            }
            if (!evictLongestIdle()) {
                // Every held connection is busy: new clients wait in the kernel's
                // queue until one of them is done or closes.
                m_acceptNotifier->setEnabled(false);
                if (!m_full) {
                    m_full = true;
                    DiagLog::instance().log(
                        QStringLiteral("HTTP server: %1 connections held, new clients wait")
                            .arg(m_connections.size()));
                }
                return;
            }
        }
        const int descriptor = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                acceptFailed(errno);
            }
            break;
        }
        auto *socket = new QTcpSocket;
        if (!socket->setSocketDescriptor(descriptor)) {
            ::close(descriptor);
            delete socket;
            continue;
        }
        auto *connection = new HttpConnection(socket, *this, m_limits, m_requestBudget, this);
        m_connections.append(connection);
        connect(connection, &HttpConnection::finished, this,
                [this, connection] { dropConnection(connection); });
        // Only a full server waits for an idle connection to make room; otherwise
        // the notifier reports new clients and a try per answer would be wasted.
        connect(connection, &HttpConnection::becameIdle, this, [this] {
            if (m_full) {
                acceptConnections();
            }
        });
        if (m_acceptFailing) {
            m_acceptFailing = false;
            DiagLog::instance().log(QStringLiteral("HTTP server: accepting connections again"));
        }
    }
    if (m_connections.size() < m_maxConnections) {
        m_full = false;
    }
    if (!m_acceptRetry.isActive()) {
        m_acceptNotifier->setEnabled(true);
    }
}

void TarnwickServer::dropConnection(HttpConnection *connection)
{
    m_connections.removeOne(connection);
    connection->deleteLater();
    // A closed connection gives a descriptor back: no need to wait any longer.
    m_acceptRetry.stop();
    acceptConnections();
}

// Closes the connection that has waited longest for a request, so that a new
// client takes its place; connections with a request under way are kept.
bool TarnwickServer::evictLongestIdle()
{
    QList<HttpConnection *> withInput;
    HttpConnection *longest = nullptr;
    for (;;) {
        longest = nullptr;
        qint64 longestMs = -1;
        for (HttpConnection *connection : std::as_const(m_connections)) {
            const std::optional<qint64> idle = connection->idleMs();
            if (idle && *idle > longestMs && !withInput.contains(connection)) {
                longest = connection;
                longestMs = *idle;
            }
        }
        if (!longest) {
            return false;
        }
        // Asked of the one candidate only: it costs a system call.
        if (!longest->hasUnreadInput()) {
            break;
        }
        withInput.append(longest);
    }
    longest->disconnect(this);
    m_connections.removeOne(longest);
    longest->abort();
    longest->deleteLater();
    return true;
}

// Accept itself failed, mostly for want of descriptors. The waiting client
// stays in the kernel's queue; one line per burst goes to the log, an idle
// connection gives its descriptor up, and accepting resumes a little later or
// as soon as a connection closes, never in a loop.
void TarnwickServer::acceptFailed(int errorNumber)
{
    if (!m_acceptFailing) {
        m_acceptFailing = true;
        DiagLog::instance().log(QStringLiteral("HTTP server: cannot accept a connection: ") +
                                QString::fromLocal8Bit(std::strerror(errorNumber)));
    }
    m_acceptNotifier->setEnabled(false);
    evictLongestIdle();
    m_acceptRetry.start();
}

// ---- requests ------------------------------------------------------------------

void TarnwickServer::headReceived(HttpRequest &request)
{
    // The application in front is taken before the body arrives, so that typing
    // can go back to where the user was when the scan was made.
    if (m_capture && request.method == "POST" && request.path == "/api/scans") {
        request.foregroundHwnd = m_capture();
    }
}

HttpResponse TarnwickServer::respond(const HttpRequest &request)
{
    if (!m_appState) {
        return HttpResponse::error(503, QStringLiteral("The server is stopping."));
    }
    // The changes this request makes are those from here on; its answer waits
    // for them (whenAnswerable follows at once).
    m_answerMark = m_appState->changeMark();
    if (request.method == "OPTIONS") {
        return HttpResponse{200, {}};
    }
    try {
        // Taken once: a listener of a change may stop or restart this server
        // while the endpoint still runs, which clears m_appState.
        return route(request, *m_appState);
    } catch (const std::exception &e) {
        return HttpResponse::error(500,
                                   QStringLiteral("Server error: ") + QString::fromUtf8(e.what()));
    }
}

void TarnwickServer::whenAnswerable(HttpResponse response,
                                    std::function<void(const HttpResponse &)> send)
{
    if (!m_appState) {
        send(response);
        return;
    }
    // An answer goes out only once what it reports is in the file. A change that
    // could not be stored is no longer in memory either: the sender is told, so
    // that it sends the scan again.
    m_appState->whenStored(m_answerMark, [response = std::move(response), send = std::move(send)](
                                             const AppState::StoreOutcome &failure) {
        send(failure ? HttpResponse::error(500, QStringLiteral("Server error: ") + *failure)
                     : response);
    });
}

HttpResponse TarnwickServer::route(const HttpRequest &request, AppState &state)
{
    const QByteArray &path = request.path;
    const QByteArray &method = request.method;
    if (path == "/api/ping" && method == "GET") {
        Json body = Json::object();
        body["ok"] = true;
        body["app"] = "tarnwick-station";
        return success(body);
    }
    if (path == "/api/batches") {
        if (method == "GET") {
            return getBatches(state);
        }
        if (method == "POST") {
            return postBatch(request, state);
        }
    }
    if (path == "/api/scans") {
        if (method == "GET") {
            return getScans(request, state);
        }
        if (method == "POST") {
            return postScan(request, state);
        }
        if (method == "DELETE") {
            return deleteScans(request, state);
        }
    }
    return HttpResponse::error(404, kNotFound);
}

HttpResponse TarnwickServer::getBatches(AppState &state)
{
    const AppSettings &settings = state.settings();
    Json body = Json::object();
    body["batches"] = json::fromStringList(state.batchNames());
    body["batchesEnabled"] = settings.batchesEnabled;
    body["settingsVersion"] = settings.settingsVersion;
    return success(body);
}

HttpResponse TarnwickServer::postBatch(const HttpRequest &request, AppState &state)
{
    const Json body = readJsonBody(request.body);
    const std::optional<QString> name = requiredString(body, "name");
    if (!name || name->trimmed().isEmpty()) {
        return HttpResponse::error(400, QStringLiteral("\"name\" is required."));
    }
    if (const auto refusal = state.createBatch(*name)) {
        return HttpResponse::error(409, *refusal);
    }
    Json answer = Json::object();
    answer["success"] = true;
    answer["name"] = name->trimmed();
    return success(answer);
}

HttpResponse TarnwickServer::getScans(const HttpRequest &request, AppState &state)
{
    const QString batchName = http::parseQuery(request.query).value(QStringLiteral("batchName"));
    if (batchName.isEmpty()) {
        return HttpResponse::error(400, QStringLiteral("batchName is required."));
    }
    const QList<ScanEntry> *scans = state.getScans(batchName);
    if (!scans) {
        return HttpResponse::error(404, QStringLiteral("Batch not found."));
    }
    Json list = Json::array();
    for (const ScanEntry &scan : *scans) {
        list.push_back(scan.toJson());
    }
    Json body = Json::object();
    body["scans"] = std::move(list);
    return success(body);
}

HttpResponse TarnwickServer::postScan(const HttpRequest &request, AppState &state)
{
    const Json body = readJsonBody(request.body);
    const std::optional<QString> id = optionalString(body, "id");
    const std::optional<QString> rawBytes = optionalString(body, "rawBytes");
    const std::optional<QString> deviceId = optionalString(body, "deviceId");
    const std::optional<QString> deviceOs = optionalString(body, "deviceOs");
    const std::optional<QString> deviceIp = optionalString(body, "deviceIp");

    const auto batchName = requiredString(body, "batchName");
    const auto rawValue = requiredString(body, "rawValue");
    const auto symbology = requiredString(body, "symbology");
    const auto deviceName = requiredString(body, "deviceName");
    if (!batchName || !rawValue || !symbology || !deviceName) {
        return HttpResponse::error(
            400,
            QStringLiteral("batchName, rawValue, symbology, and deviceName are required strings."));
    }

    std::optional<ScanTime> scannedAt;
    if (const auto text = requiredString(body, "scannedAt")) {
        scannedAt = ScanTime::parseIso(*text);
    }

    AddScanOptions options;
    options.deviceId = deviceId.value_or(QString());
    options.deviceOs = deviceOs.value_or(QString());
    options.deviceIp = deviceIp.value_or(QString());
    options.foregroundHwnd = request.foregroundHwnd;
    options.id = id;
    if (rawBytes) {
        options.rawBytes = decodeBase64(*rawBytes);
    }
    if (const auto refusal =
            state.addScan(*batchName, *deviceName, *rawValue,
                          scannedAt.value_or(m_clock.now().toLocal()), *symbology, options)) {
        return HttpResponse::error(409, *refusal);
    }
    Json answer = Json::object();
    answer["success"] = true;
    answer["settingsVersion"] = state.settings().settingsVersion;
    return success(answer);
}

HttpResponse TarnwickServer::deleteScans(const HttpRequest &request, AppState &state)
{
    if (!state.settings().allowRemoteDeletion) {
        return HttpResponse::error(403,
                                   QStringLiteral("Remote deletion is disabled on this station."));
    }
    const QHash<QString, QString> query = http::parseQuery(request.query);
    const QString batchName = query.value(QStringLiteral("batchName"));
    if (batchName.isEmpty()) {
        return HttpResponse::error(400, QStringLiteral("batchName is required."));
    }
    QStringList ids;
    const auto idsIt = query.constFind(QStringLiteral("ids"));
    if (idsIt != query.constEnd()) {
        ids = idsIt->split(QLatin1Char(','), Qt::SkipEmptyParts);
    } else if (const QString id = query.value(QStringLiteral("id")); !id.isEmpty()) {
        ids.append(id);
    }
    if (ids.isEmpty()) {
        return HttpResponse::error(400, QStringLiteral("\"ids\" or \"id\" parameter is required."));
    }
    state.deleteScans(batchName, ids);
    Json answer = Json::object();
    answer["success"] = true;
    answer["deleted"] = ids.size();
    return success(answer);
}
