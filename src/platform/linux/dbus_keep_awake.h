#pragma once

#include "platform/keep_awake.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <optional>

// Keeps the desktop awake through D-Bus: the session's screen saver inhibit
// (org.freedesktop.ScreenSaver), or, where no screen saver answers, a logind
// "sleep:idle" block inhibitor on the system bus. Calls are asynchronous so the
// loop never waits for the bus; a switch that changes while a call is out is
// settled when its answer comes.
class DBusKeepAwake : public QObject, public KeepAwake {
    Q_OBJECT

public:
    explicit DBusKeepAwake(QDBusConnection sessionBus = QDBusConnection::sessionBus(),
                           QDBusConnection systemBus = QDBusConnection::systemBus(),
                           QObject *parent = nullptr);
    ~DBusKeepAwake() override;

    void setEnabled(bool enabled) override;
    bool isHolding() const override { return m_cookie.has_value() || m_logindLock.isValid(); }

signals:
    // Emitted whenever a hold is taken or released, and when taking one failed.
    void stateSettled();

private:
    void settle();
    void inhibitScreenSaver();
    void inhibitLogind();
    void release();

    QDBusConnection m_session;
    QDBusConnection m_system;
    bool m_wanted = false;
    bool m_pending = false;
    std::optional<uint> m_cookie;
    QDBusUnixFileDescriptor m_logindLock;
};
