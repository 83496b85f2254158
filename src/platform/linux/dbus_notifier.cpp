#include "platform/linux/dbus_notifier.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {

// Notification servers read the body as a small markup language; a scanned URL with '&' or
// a value like "<b>x</b>" must show as typed. Quotes need no escape outside attributes.
QString escapeBodyMarkup(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'&':
            escaped += u"&amp;";
            break;
        case u'<':
            escaped += u"&lt;";
            break;
        case u'>':
            escaped += u"&gt;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

} // namespace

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
    call << QStringLiteral("Tarnwick Videzer") << uint(0) << QString() << title
         << escapeBodyMarkup(message) << QStringList() << QVariantMap() << int(-1);
    // The reply (the notification id) is of no use; an error is ignored.
    m_bus.send(call);
}
