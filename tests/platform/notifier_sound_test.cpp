/*
 * Covers the station's feedback on Linux: notifications sent over D-Bus, and tones built as WAV
 * data and handed to a player program. The notification test runs a bus daemon of its own and puts
 * the receiving service and the notifier on it as two separate connections, so the desktop's real
 * bus is not involved. The tone test reads the generated bytes directly. The player test then
 * takes the same generator as the measure for the file that its player script received.
 */
#include "platform/linux/dbus_notifier.h"
#include "platform/linux/process_sound_player.h"

#include "notification_service.h"
#include "support/test_env.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>

namespace {

TEST(DBusNotifier, PrivateSessionBusServiceReceivesTitleAndMessage)
{
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--print-address=1")});
    // Only a complete line holds the whole address, and both connections below depend on it.
    ASSERT_TRUE(vztest::waitUntil([&] { return daemon.canReadLine(); }));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();

    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(address, QStringLiteral("notification-service"));
    ASSERT_TRUE(serviceBus.isConnected());
    NotificationService service;
    ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    ASSERT_TRUE(serviceBus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"),
                                                 &service));

    // The body is read as markup by notification servers, so it must arrive escaped; the
    // summary is plain text and goes as it is.
    const struct {
        QString title;
        QString message;
        // Quotes and backslashes stay as they are. Text that already looks escaped is escaped once
        // more, so the user reads exactly what was sent.
        QString shownMessage;
    } cases[] = {
        {u"Barcode Scanned"_qs, u"4711 \"x\" ends \\"_qs, u"4711 \"x\" ends \\"_qs},
        {u"Barcode Scanned"_qs, u"https://x.test/?a=1&b=2"_qs, u"https://x.test/?a=1&amp;b=2"_qs},
        {u"A & <B>"_qs, u"<b>x</b>"_qs, u"&lt;b&gt;x&lt;/b&gt;"_qs},
        {u"Barcode Scanned"_qs, u"&amp; stays &amp;"_qs, u"&amp;amp; stays &amp;amp;"_qs},
    };
    DBusNotifier notifier(QDBusConnection::connectToBus(address, QStringLiteral("station")));
    for (const auto &c : cases) {
        notifier.notify(c.title, c.message);
    }
    // The service records what arrives in order, so entry i belongs to case i once all four are
    // there.
    ASSERT_TRUE(
        vztest::waitUntil([&] { return service.shown.size() == qsizetype(std::size(cases)); }));
    for (qsizetype i = 0; i < service.shown.size(); ++i) {
        EXPECT_EQ(service.shown.at(i), std::make_pair(cases[i].title, cases[i].shownMessage))
            << cases[i].message.toStdString();
    }

    // Qt keeps a named connection open until it is dropped by name, so both go before their daemon
    // ends.
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("station"));
    daemon.terminate();
    daemon.waitForFinished();
}

TEST(ToneWav, HoldsATinyPcmToneOfTheFrequencyAndLength)
{
    const QByteArray wav = toneWav(1000, 200);
    ASSERT_GE(wav.size(), 44);
    EXPECT_EQ(wav.left(4), QByteArray("RIFF"));
    // In the plain 44-byte header the size of the sample data stands at byte 40, and the samples
    // follow it.
    const quint32 dataBytes = qFromLittleEndian<quint32>(wav.constData() + 40);
    EXPECT_EQ(dataBytes, 44100u * 2 / 5); // 200 ms of 16-bit mono at 44.1 kHz
    // Count rising zero crossings: one per period.
    int crossings = 0;
    qint16 previous = 0;
    for (quint32 i = 0; i < dataBytes / 2; ++i) {
        const qint16 sample = qFromLittleEndian<qint16>(wav.constData() + 44 + 2 * i);
        // A sample of exactly zero counts once: -5, 0, 7 gives a crossing at 0 and none at 7.
        crossings += previous < 0 && sample >= 0 ? 1 : 0;
        previous = sample;
    }
    // 1000 Hz for 0.2 s makes 200 periods. The tolerance covers the ends, where a first rise from
    // zero is not counted.
    EXPECT_NEAR(crossings, 200, 2);
    // An absurd length is capped instead of filling the disk.
    EXPECT_LE(toneWav(440, 100'000'000).size(), 44 + 44100 * 2 * 10);
}

TEST(ProcessSoundPlayer, StartsTheFirstPlayerFoundWithTheFile)
{
    QTemporaryDir dir;
    const QString record = dir.filePath(QStringLiteral("played"));
    // A stand-in for aplay that keeps a copy of what it was asked to play.
    const QString player = dir.filePath(QStringLiteral("aplay"));
    QFile script(player);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The copy is renamed into place when complete, so a record that exists is never half written.
    script.write(
        QStringLiteral("#!/bin/sh\ncp \"$1\" '%1.tmp' && mv '%1.tmp' '%1'\n").arg(record).toUtf8());
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    ProcessSoundPlayer sound({dir.path()});
    EXPECT_EQ(sound.playerProgram(), player);
    sound.beep(880, 50);
    ASSERT_TRUE(vztest::waitUntil([&] { return QFile::exists(record); }));
    QFile played(record);
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    EXPECT_EQ(played.readAll(), toneWav(880, 50));

    // This directory does not exist, so no player is found and playFile has nothing to start.
    ProcessSoundPlayer none({dir.filePath(QStringLiteral("empty"))});
    EXPECT_EQ(none.playerProgram(), QString());
    none.playFile(QStringLiteral("/nonexistent.wav"));
}

} // namespace
