#pragma once

#include "platform/notifier.h"

#include <QDBusConnection>

// Notifications through org.freedesktop.Notifications on a D-Bus bus.
class DBusNotifier final : public Notifier {
public:
    explicit DBusNotifier(QDBusConnection bus = QDBusConnection::sessionBus());

    void notify(const QString &title, const QString &message) override;

private:
    QDBusConnection m_bus;
};
