#include "platform/linux/portal_keystroke_sender.h"

#include "platform/linux/portal_names.h"
#include "platform/linux/portal_signal.h"

#include <QCoro/QCoroDBus>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QScopeGuard>

namespace {

// Persist mode 2: the consent holds until the user revokes it.
constexpr uint persistUntilRevoked = 2;
// Response codes of a portal request.
constexpr uint responseGranted = 0;
constexpr uint responseCancelled = 1;
// Key events sent before the station waits for the answers of the first: enough
// to keep the portal busy, few enough to stay far below the bus's limit of
// calls awaiting an answer.
constexpr size_t keysInFlight = 256;
// CreateSession and SelectDevices answer without asking anyone.
constexpr auto quickAnswer = std::chrono::seconds(30);
// Start shows the desktop's dialog: the user takes the time they need.
constexpr auto userAnswer = std::chrono::milliseconds::zero();

// What a typing fails with when the desktop ended the session; `why` is the
// portal's own word, when it gave one.
QString sessionLost(const QString &why = QString())
{
    return QStringLiteral("The desktop ended remote control of the keyboard%1; it asks again at "
                          "the next scan")
        .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why));
}

// Handle tokens name the portal's objects of a request or a session under the
// station's name on the bus; each is used once in the process.
QString nextHandleToken()
{
    static quint64 issued = 0;
    return QStringLiteral("videzer%1").arg(++issued);
}

QVariant objectPath(const QString &path)
{
    return QVariant::fromValue(QDBusObjectPath(path));
}

// The session handle of CreateSession's results: an object path, or a text from
// portals older than version 2 of the interface.
QString sessionHandle(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) {
        return value.value<QDBusObjectPath>().path();
    }
    return value.toString();
}

} // namespace

const QString PortalKeystrokeSender::restoreTokenKey = QStringLiteral("remoteDesktopRestoreToken");

struct PortalKeystrokeSender::Answer {
    // The Response code; meaningful only without a failure.
    uint code = 2;
    QVariantMap results;
    // Why no Response came.
    QString failure;

    bool granted() const { return failure.isEmpty() && code == responseGranted; }
    bool cancelled() const { return failure.isEmpty() && code == responseCancelled; }

    // The text a typing fails with, when the answer is not granted.
    QString text(const QString &step) const
    {
        if (cancelled()) {
            return QStringLiteral("The desktop did not allow remote control of the keyboard; "
                                  "it asks again at the next scan");
        }
        return QStringLiteral("The desktop portal could not start remote control of the "
                              "keyboard (%1: %2)")
            .arg(step, failure.isEmpty() ? QStringLiteral("response %1").arg(code) : failure);
    }
};

// Waits until no other typing runs, then marks this one as running. Waiting
// typings go in the order they came.
struct PortalKeystrokeSender::Turn {
    PortalKeystrokeSender *sender;

    bool await_ready() const noexcept { return !sender->m_typing; }
    void await_suspend(std::coroutine_handle<> waiting) { sender->m_waiting.push_back(waiting); }
    void await_resume() const noexcept { sender->m_typing = true; }
};

PortalKeystrokeSender::PortalKeystrokeSender(QDBusConnection bus, uint version,
                                             CredentialStore *credentials, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)), m_version(version), m_credentials(credentials),
      m_portal(new QDBusServiceWatcher(portalNames::service, m_bus,
                                       QDBusServiceWatcher::WatchForUnregistration, this))
{
}

PortalKeystrokeSender::~PortalKeystrokeSender()
{
    if (!m_session.isEmpty()) {
        closeSession(m_session);
    }
}

QCoro::Task<std::optional<QString>> PortalKeystrokeSender::type(QList<KeyInput> inputs)
{
    const QList<keysyms::Event> events = keysyms::eventsFor(inputs);
    if (events.isEmpty()) {
        co_return std::nullopt;
    }
    const quint64 answersBefore = m_answers;
    co_await Turn{this};
    const auto ending = qScopeGuard([this] { endTurn(); });
    if (m_session.isEmpty()) {
        // A typing that waited while the user was asked takes that answer; the
        // next one asks again.
        if (m_answers != answersBefore && m_lastAnswer) {
            // A copy: QCoro moves from a non-const lvalue it is given.
            co_return std::optional<QString>(m_lastAnswer);
        }
        const std::optional<QString> failure = co_await openSession();
        if (failure) {
            co_return failure;
        }
    }
    co_return co_await sendKeys(events);
}

void PortalKeystrokeSender::endTurn()
{
    if (m_waiting.empty()) {
        m_typing = false;
        return;
    }
    const std::coroutine_handle<> next = m_waiting.front();
    m_waiting.pop_front();
    // From the loop, not from inside the typing that ends here.
    QMetaObject::invokeMethod(
        this, [next] { next.resume(); }, Qt::QueuedConnection);
}

CredentialStore &PortalKeystrokeSender::credentials()
{
    return m_credentials != nullptr ? *m_credentials : m_runCredentials;
}

QString PortalKeystrokeSender::requestPath(const QString &token) const
{
    // The portal puts a request at a path made of the caller's unique name and
    // the handle token, so the station can listen there before it calls.
    QString sender = m_bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

QCoro::Task<PortalKeystrokeSender::Answer>
PortalKeystrokeSender::request(QString method, QVariantList arguments, QVariantMap options,
                               std::chrono::milliseconds limit)
{
    const QString token = nextHandleToken();
    options.insert(QStringLiteral("handle_token"), token);
    auto response = std::make_unique<PortalSignal>(m_bus, requestPath(token), portalNames::request,
                                                   QStringLiteral("Response"), m_portal, limit);
    QDBusMessage call = QDBusMessage::createMethodCall(portalNames::service, portalNames::path,
                                                       portalNames::remoteDesktop, method);
    arguments.append(options);
    call.setArguments(arguments);
    const QDBusMessage reply = co_await m_bus.asyncCall(call);
    Answer answer;
    if (reply.type() != QDBusMessage::ReplyMessage) {
        answer.failure = reply.errorMessage();
        co_return answer;
    }
    const QString handle = reply.arguments().value(0).value<QDBusObjectPath>().path();
    if (!handle.isEmpty() && handle != response->path()) {
        // A portal that predates handle tokens chose a path of its own.
        response = std::make_unique<PortalSignal>(m_bus, handle, portalNames::request,
                                                  QStringLiteral("Response"), m_portal, limit);
    }
    co_await response->ended();
    switch (response->end()) {
    case PortalSignal::End::received: {
        const QVariantList values = response->message().arguments();
        answer.code = values.value(0).toUInt();
        answer.results = qdbus_cast<QVariantMap>(values.value(1));
        break;
    }
    case PortalSignal::End::portalGone:
        answer.failure = QStringLiteral("the portal left the session bus");
        break;
    case PortalSignal::End::timedOut:
    case PortalSignal::End::waiting:
        answer.failure = QStringLiteral("no answer");
        break;
    }
    co_return answer;
}

QCoro::Task<std::optional<QString>> PortalKeystrokeSender::openSession()
{
    const QString token = m_version >= 2 ? credentials().read(restoreTokenKey) : QString();
    bool tokenFailed = false;
    std::optional<QString> failure = co_await startSession(token, &tokenFailed);
    if (failure && tokenFailed) {
        // A portal that cannot restore the consent behind a revoked token may fail
        // instead of asking: ask without it.
        credentials().remove(restoreTokenKey);
        failure = co_await startSession(QString(), &tokenFailed);
    }
    ++m_answers;
    m_lastAnswer = failure;
    m_refused = failure.has_value();
    co_return failure;
}

QCoro::Task<std::optional<QString>> PortalKeystrokeSender::startSession(QString restoreToken,
                                                                        bool *tokenFailed)
{
    *tokenFailed = false;
    // Lists and maps are built before the co_await: GCC 12 cannot keep the array
    // behind an initializer list inside a suspended call's arguments.
    QVariantMap creating;
    creating.insert(QStringLiteral("session_handle_token"), nextHandleToken());
    const Answer created =
        co_await request(QStringLiteral("CreateSession"), QVariantList(), creating, quickAnswer);
    const QString session = sessionHandle(created.results.value(QStringLiteral("session_handle")));
    if (!created.granted() || session.isEmpty()) {
        co_return created.text(QStringLiteral("CreateSession"));
    }
    auto closed = std::make_unique<PortalSignal>(m_bus, session, portalNames::session,
                                                 QStringLiteral("Closed"), m_portal);

    QVariantMap devices;
    devices.insert(QStringLiteral("types"), portalNames::keyboardDevice);
    if (m_version >= 2) {
        devices.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (!restoreToken.isEmpty()) {
            devices.insert(QStringLiteral("restore_token"), restoreToken);
        }
    }
    const QVariantList selecting{objectPath(session)};
    const Answer selected =
        co_await request(QStringLiteral("SelectDevices"), selecting, devices, quickAnswer);
    if (!selected.granted()) {
        closeSession(session);
        *tokenFailed = !restoreToken.isEmpty() && !selected.cancelled();
        co_return selected.text(QStringLiteral("SelectDevices"));
    }

    const QVariantList starting{objectPath(session), QString()}; // no parent window
    const Answer started =
        co_await request(QStringLiteral("Start"), starting, QVariantMap(), userAnswer);
    if (!started.granted()) {
        closeSession(session);
        *tokenFailed = !restoreToken.isEmpty() && !started.cancelled();
        co_return started.text(QStringLiteral("Start"));
    }
    if (closed->end() != PortalSignal::End::waiting) {
        co_return sessionLost();
    }
    const QVariant granted = started.results.value(QStringLiteral("devices"));
    if (granted.isValid() && (granted.toUInt() & portalNames::keyboardDevice) == 0) {
        closeSession(session);
        co_return QStringLiteral("The desktop allowed remote control without the keyboard; it "
                                 "asks again at the next scan");
    }
    if (m_version >= 2) {
        // A token is good for one start: keep the new one, or none.
        const QString next = started.results.value(QStringLiteral("restore_token")).toString();
        if (next.isEmpty()) {
            credentials().remove(restoreTokenKey);
        } else {
            credentials().write(restoreTokenKey, next);
        }
    }
    m_session = session;
    m_closed = std::move(closed);
    connect(m_closed.get(), &PortalSignal::done, this, [this, session] { sessionClosed(session); });
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> PortalKeystrokeSender::sendKeys(QList<keysyms::Event> events)
{
    const QString session = m_session;
    std::optional<QString> failure;
    std::deque<QDBusPendingCall> sent;
    for (qsizetype next = 0; next < events.size() || !sent.empty();) {
        const bool sending = next < events.size() && !failure && m_session == session;
        if (sending && sent.size() < keysInFlight) {
            const keysyms::Event &event = events[next++];
            QDBusMessage call = QDBusMessage::createMethodCall(
                portalNames::service, portalNames::path, portalNames::remoteDesktop,
                QStringLiteral("NotifyKeyboardKeysym"));
            call.setArguments({objectPath(session), QVariantMap(), static_cast<int>(event.keysym),
                               uint(event.pressed ? 1 : 0)});
            sent.push_back(m_bus.asyncCall(call));
            continue;
        }
        if (sent.empty()) {
            break;
        }
        const QDBusMessage reply = co_await sent.front();
        sent.pop_front();
        if (reply.type() != QDBusMessage::ReplyMessage && !failure) {
            failure = reply.errorMessage();
        }
    }
    if (m_session == session && failure) {
        // The portal refuses keys of a session the desktop closed, and its Closed
        // signal may come after the refusal; either way the session is over.
        closeSession(session);
        m_session.clear();
        m_closed.reset();
        m_refused = true;
        co_return sessionLost(*failure);
    }
    if (m_session != session) {
        co_return sessionLost();
    }
    co_return std::nullopt;
}

void PortalKeystrokeSender::sessionClosed(const QString &session)
{
    if (m_session != session) {
        return;
    }
    m_session.clear();
    m_refused = true;
    // Called from the watch's own signal: it goes once that has returned.
    m_closed.release()->deleteLater();
}

void PortalKeystrokeSender::closeSession(const QString &session)
{
    m_bus.send(QDBusMessage::createMethodCall(portalNames::service, session, portalNames::session,
                                              QStringLiteral("Close")));
}
