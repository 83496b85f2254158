#include "platform/linux/dbus_notifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

DBusNotifier::DBusNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

void DBusNotifier::notify(const QString &title, const QString &message)
{
    if (!m_bus.isConnected()) {
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    call << QStringLiteral("Tarnwick Videzer") << uint(0) << QString() << title << message
         << QStringList() << QVariantMap() << int(-1);
    // The reply (the notification id) is of no use; an error is ignored.
    m_bus.send(call);
}
