// The station with its window ends cleanly when the desktop or a service
// manager asks it to, as the headless run does.

#include "core/base/json_util.h"
#include "core/base/station_paths.h"
#include "core/videzer_database.h"
#include "support/process_stats.h"
#include "support/test_env.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

// Last: Xlib defines macros that clash with names in other headers.
#include "peers/x_session.h"

namespace {

using namespace std::chrono_literals;

// Posts one scan on its own connection and answers whether it was acknowledged.
bool postScan(quint16 port, const QByteArray &value)
{
    const QByteArray body = R"({"batchName":"Default","rawValue":")" + value +
                            R"(","symbology":"QR","deviceName":"Phone"})";
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000)) {
        return false;
    }
    socket.write("POST /api/scans HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\n\r\n" + body);
    QByteArray reply;
    while (socket.waitForReadyRead(5000)) {
        reply += socket.readAll();
    }
    return reply.startsWith("HTTP/1.1 200");
}

TEST(WindowedStation, EndsCleanlyOnTerminationSignals)
{
    const QString program = vztest::binaryPath(QStringLiteral("Tarnwick_Videzer"));
    VZTEST_REQUIRE(QFileInfo::exists(program), "build the Tarnwick_Videzer target first");
    vzpeers::XSession &session = vzpeers::XSession::shared();
    VZTEST_REQUIRE(session.started(), "no X server: " << session.error().toStdString());

    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QTemporaryDir home;
        ASSERT_TRUE(home.isValid());
        const StationPaths paths = StationPaths::under(home.path());
        {
            VidezerDatabase db(paths.databaseFile());
            db.open();
            db.setSetting(QStringLiteral("port"), QStringLiteral("0"));
        }
        QProcess station;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIDEZER_HOME"), home.path());
        env.insert(QStringLiteral("TEMP"), home.path());
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(session.displayName()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        station.setProcessEnvironment(env);
        station.setProcessChannelMode(QProcess::MergedChannels);
        station.start(program, {});
        ASSERT_TRUE(station.waitForStarted(10000));

        // The window starts the server once it is shown, with the event loop running.
        QList<quint16> ports;
        ASSERT_TRUE(vztest::waitUntil(
            [&] { return !(ports = vzproc::listeningPorts(station.processId())).isEmpty(); }, 30s))
            << station.readAll().toStdString();
        ASSERT_TRUE(postScan(ports.first(), "kept"));

        ::kill(static_cast<pid_t>(station.processId()), signal);
        ASSERT_TRUE(station.waitForFinished(15000)) << station.readAll().toStdString();
        EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(station.exitCode(), 0) << station.readAll().toStdString();

        QFile log(QDir(home.path()).filePath(QStringLiteral("tw_videzer_diag.log")));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = log.readAll().trimmed().split('\n');
        EXPECT_TRUE(lines.last().endsWith("[TW-VIDEZER] main: app stopped"))
            << lines.last().toStdString();

        VidezerDatabase db(paths.databaseFile());
        db.open();
        const QList<ScanEntry> scans = db.loadScans(QStringLiteral("Default"));
        ASSERT_EQ(scans.size(), 1);
        EXPECT_EQ(scans[0].rawValue, QStringLiteral("kept"));
    }
}

} // namespace
