#include "platform/linux/dbus_keep_awake.h"

#include "support/private_bus.h"
#include "support/test_env.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using vztest::PrivateBus;

// Stands in for the desktop's screen saver and records the calls.
class ScreenSaverService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // Cookies handed out and not yet given back; an empty list means nothing keeps the screen on.
    QList<uint> held;
    uint nextCookie = 41;

public slots:
    // The slot's name and parameter types form the method that callers see on the bus, so changing
    // them breaks the call. The counter is raised first: starting from 41, the first cookie is 42.
    uint Inhibit(const QString &, const QString &)
    {
        held.append(++nextCookie);
        return nextCookie;
    }
    void UnInhibit(uint cookie) { held.removeAll(cookie); }
};

// Stands in for logind; hands out one end of a pipe as the inhibitor lock.
class LogindService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    QStringList whats;
    // Stays with the service so the test can probe the pipe; -1 until a lock has been handed out.
    int readEnd = -1;

    ~LogindService() override
    {
        if (readEnd >= 0) {
            ::close(readEnd);
        }
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &, const QString &,
                                    const QString &)
    {
        whats.append(what);
        int fds[2];
        if (::pipe(fds) != 0) {
            return {};
        }
        readEnd = fds[0];
        // QDBusUnixFileDescriptor keeps its own duplicate, so the original is closed right after.
        // Left open, it would hold the pipe's write end and the lock would seem held for good.
        QDBusUnixFileDescriptor lock(fds[1]);
        ::close(fds[1]);
        return lock;
    }
};

// Whether the write end of the lock pipe is still open somewhere.
bool lockStillHeld(int readEnd)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(readEnd, &set);
    // A zero timeout makes select() poll instead of block. Nothing is ever written to the pipe, so
    // a result of 0, nothing ready, means that a writer still exists.
    timeval zero{0, 0};
    // A pipe whose writers are all closed reads as ready (end of file).
    return ::select(readEnd + 1, &set, nullptr, nullptr, &zero) == 0;
}

TEST(DBusKeepAwake, InhibitsTheScreenSaverAndReleasesAtOnce)
{
    PrivateBus bus;
    ASSERT_FALSE(bus.address().isEmpty());
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), QStringLiteral("svc"));
    QDBusConnection client = QDBusConnection::connectToBus(bus.address(), QStringLiteral("cli"));
    ScreenSaverService saver;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

    {
        DBusKeepAwake keepAwake(client, QDBusConnection(QString()));
        keepAwake.setEnabled(true);
        keepAwake.setEnabled(true); // repeated announcements ask only once
        ASSERT_TRUE(vztest::waitUntil([&] { return keepAwake.isHolding(); }));
        // A single cookie, although the switch was turned on twice.
        EXPECT_EQ(saver.held, QList<uint>{42});

        keepAwake.setEnabled(false);
        // The switch lets go at once on its own side, while the service hears of it later and has
        // to be waited for.
        EXPECT_FALSE(keepAwake.isHolding());
        ASSERT_TRUE(vztest::waitUntil([&] { return saver.held.isEmpty(); }));

        // Off again before the answer arrives: the hold is given back when it comes.
        keepAwake.setEnabled(true);
        keepAwake.setEnabled(false);
        // Shows that the second request reached the service. Without this wait the list could be
        // empty simply because the request had not arrived yet.
        ASSERT_TRUE(vztest::waitUntil([&] { return saver.nextCookie == 43; }));
        ASSERT_TRUE(vztest::waitUntil([&] { return saver.held.isEmpty(); }));
        EXPECT_FALSE(keepAwake.isHolding());

        keepAwake.setEnabled(true);
        ASSERT_TRUE(vztest::waitUntil([&] { return keepAwake.isHolding(); }));
        EXPECT_EQ(saver.held.size(), 1);
    }
    // Ending the switch ends the hold.
    ASSERT_TRUE(vztest::waitUntil([&] { return saver.held.isEmpty(); }));
    QDBusConnection::disconnectFromBus(QStringLiteral("svc"));
    QDBusConnection::disconnectFromBus(QStringLiteral("cli"));
}

TEST(DBusKeepAwake, FallsBackToALogindInhibitor)
{
    PrivateBus sessionBus;
    PrivateBus systemBus;
    ASSERT_FALSE(systemBus.address().isEmpty());
    // No screen saver is registered on the session bus, which leaves logind on the other bus as
    // the only way to get a hold.
    QDBusConnection session =
        QDBusConnection::connectToBus(sessionBus.address(), QStringLiteral("session"));
    QDBusConnection service =
        QDBusConnection::connectToBus(systemBus.address(), QStringLiteral("logind"));
    QDBusConnection system =
        QDBusConnection::connectToBus(systemBus.address(), QStringLiteral("system"));
    LogindService logind;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/login1"), &logind,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.login1")));

    DBusKeepAwake keepAwake(session, system);
    keepAwake.setEnabled(true);
    ASSERT_TRUE(vztest::waitUntil([&] { return keepAwake.isHolding(); }));
    EXPECT_EQ(logind.whats, QStringList{QStringLiteral("sleep:idle")});
    EXPECT_TRUE(lockStillHeld(logind.readEnd));
    keepAwake.setEnabled(false);
    // Needs no wait, unlike the cookie: the lock ends when its descriptor is closed, with no
    // message to the service.
    EXPECT_FALSE(lockStillHeld(logind.readEnd));
    // Qt keeps named connections for the whole process, so they are removed by name.
    for (const auto *name : {"session", "logind", "system"}) {
        QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }
}

} // namespace

#include "keep_awake_test.moc"
