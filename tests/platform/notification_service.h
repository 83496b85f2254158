/*
 * Stands in for the desktop's notification service, so that tests can look up which notifications
 * were sent.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

// A minimal org.freedesktop.Notifications service that records what it is shown.
class NotificationService : public QDBusVirtualObject {
public:
    // Summary and body of each notification, in order of arrival.
    QList<std::pair<QString, QString>> shown;

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        // Notify takes eight arguments; returning false leaves other calls to Qt, which answers
        // with an error.
        if (message.member() != u"Notify" || message.arguments().size() != 8) {
            return false;
        }
        shown.append({message.arguments().at(3).toString(), message.arguments().at(4).toString()});
        // The new count serves as the id: 1 for the first, never 0.
        connection.send(message.createReply(QVariant::fromValue(uint(shown.size()))));
        return true;
    }
};
