#include "platform/linux/dbus_keep_awake.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>

namespace {

const QString appName = QStringLiteral("Tarnwick Videzer");
const QString reason = QStringLiteral("Receiving barcode scans");

} // namespace

DBusKeepAwake::DBusKeepAwake(QDBusConnection sessionBus, QDBusConnection systemBus, QObject *parent)
    : QObject(parent), m_session(std::move(sessionBus)), m_system(std::move(systemBus))
{
}

DBusKeepAwake::~DBusKeepAwake()
{
    m_wanted = false;
    release();
}

void DBusKeepAwake::setEnabled(bool enabled)
{
    // Only a change of the switch reaches the bus, so a desktop that refuses the
    // hold is asked again only when the user switches it again.
    if (enabled == m_wanted) {
        return;
    }
    m_wanted = enabled;
    settle();
}

void DBusKeepAwake::settle()
{
    if (m_pending) {
        return; // the answer of the call in flight settles again
    }
    if (m_wanted && !isHolding()) {
        inhibitScreenSaver();
    } else if (!m_wanted && isHolding()) {
        release();
        emit stateSettled();
    }
}

void DBusKeepAwake::inhibitScreenSaver()
{
    if (!m_session.isConnected()) {
        inhibitLogind();
        return;
    }
    m_pending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.ScreenSaver"),
        QStringLiteral("/org/freedesktop/ScreenSaver"),
        QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("Inhibit"));
    call << appName << reason;
    auto *watcher = new QDBusPendingCallWatcher(m_session.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            inhibitLogind();
            return;
        }
        m_pending = false;
        m_cookie = reply.value();
        emit stateSettled();
        settle();
    });
}

void DBusKeepAwake::inhibitLogind()
{
    if (!m_system.isConnected()) {
        m_pending = false;
        qWarning("Keep-awake: no screen saver or logind reachable over D-Bus");
        emit stateSettled();
        return;
    }
    m_pending = true;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << appName << reason << QStringLiteral("block");
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        m_pending = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
        if (reply.isError()) {
            qWarning().noquote() << "Keep-awake: logind inhibit failed:" << reply.error().message();
            emit stateSettled();
            return;
        }
        m_logindLock = reply.value();
        emit stateSettled();
        settle();
    });
}

void DBusKeepAwake::release()
{
    if (m_cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.ScreenSaver"),
            QStringLiteral("/org/freedesktop/ScreenSaver"),
            QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("UnInhibit"));
        call << *m_cookie;
        m_session.asyncCall(call);
        m_cookie.reset();
    }
    // Closing the descriptor ends a logind inhibitor.
    m_logindLock = QDBusUnixFileDescriptor();
}
