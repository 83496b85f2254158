#include "intake_test_support.h"

#include "core/base/station_paths.h"
#include "core/videzer_database.h"
#include "intake/bluez_ble_channel.h"
#include "peers/bluez_peer.h"
#include "peers/idle_flood.h"
#include "support/private_bus.h"
#include "support/process_stats.h"
#include "support/test_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <csignal>
#include <nlohmann/json.hpp>
#include <sys/resource.h>

namespace vztest {
namespace {

using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

// The real program, started without a display under a temporary home.
class HeadlessProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = vztest::binaryPath(QStringLiteral("Tarnwick_Videzer"));
        VZTEST_REQUIRE(QFileInfo::exists(program),
                       "Tarnwick_Videzer is not built in " << qPrintable(binaryPath(QString())));
        ASSERT_TRUE(home.isValid());
        paths = StationPaths::under(home.path());
    }

    void TearDown() override
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // The station reads its port from the settings table like any setting.
    void seedPort(quint16 port) { seedSetting(QStringLiteral("port"), QString::number(port)); }

    void seedSetting(const QString &key, const QString &value)
    {
        VidezerDatabase db(paths.databaseFile());
        db.open();
        db.setSetting(key, value);
    }

    void launch(std::function<void()> childSetup = {})
    {
        if (childSetup) {
            process.setChildProcessModifier(childSetup);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VIDEZER_HOME"), home.path());
        env.insert(QStringLiteral("TEMP"), home.path());
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        // The station's own address must not be looked up at the machine's resolver.
        env.insert(QStringLiteral("VIDEZER_NO_REVERSE_LOOKUP"), QStringLiteral("1"));
        for (auto it = environment.cbegin(); it != environment.cend(); ++it) {
            env.insert(it.key(), it.value());
        }
        process.setProcessEnvironment(env);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted(5000));
    }

    QString standardOutput()
    {
        out += QString::fromUtf8(process.readAllStandardOutput());
        return out;
    }

    // Standard output without the diagnostic log's own lines, which it echoes there.
    QString statusLines()
    {
        static const QRegularExpression logLine(
            QStringLiteral(R"(^\d{4}-\d\d-\d\dT[^ ]+ \[TW-VIDEZER\] .*\n)"),
            QRegularExpression::MultilineOption);
        return standardOutput().remove(logLine);
    }

    bool waitForOutput(const QString &line, std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil([&] { return standardOutput().contains(line); }, timeout);
    }

    // Port 0 lets the system choose a free port; the station says which.
    quint16 waitForListening()
    {
        const std::optional<quint16> port = waitForListeningPort(process, out);
        EXPECT_TRUE(port) << qPrintable(out)
                          << qPrintable(QString::fromUtf8(process.readAllStandardError()));
        return port.value_or(0);
    }

    bool waitForExit(std::chrono::milliseconds timeout = 10s)
    {
        return waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeout);
    }

    QString program;
    // Variables the program gets on top of the test's own environment.
    QMap<QString, QString> environment;
    QTemporaryDir home;
    StationPaths paths;
    QProcess process;
    QString out;
};

TEST_F(HeadlessProgramTest, ServesUntilSignalledAndKeepsWhatItWasGiven)
{
    struct Case {
        const char *name;
        int signal;
    };
    const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
    seedPort(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        launch();
        const quint16 port = waitForListening();
        ASSERT_NE(port, 0);
        // The identity follows once, after the server line.
        ASSERT_TRUE(
            waitForOutput(QStringLiteral("Host name: %1\n").arg(QSysInfo::machineHostName())))
            << qPrintable(out);

        RawHttpClient client(port);
        client.send(
            rawRequest("POST", "/api/batches", QByteArray(R"({"name":")") + c.name + R"("})"));
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].status, 200);

        ::kill(static_cast<pid_t>(process.processId()), c.signal);
        ASSERT_TRUE(waitForExit());
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(client.waitForClose());
    }
    // Both runs stored their batch in the database under the home folder.
    VidezerDatabase db(paths.databaseFile());
    db.open();
    const QStringList names = db.loadBatchNames();
    EXPECT_TRUE(names.contains(u"SIGTERM") && names.contains(u"SIGINT"))
        << qPrintable(names.join(u','));
}

// A station allowed 128 open files, 5,000 idle connections from one client and a
// phone posting scans meanwhile: every scan gets through, and once the flood is
// gone the station holds no descriptor more than before. (bench_flood measures
// its latency and CPU time meanwhile.)
TEST_F(HeadlessProgramTest, IdleConnectionFloodUnderALowFileLimitLetsScansThrough)
{
    constexpr int kScans = 20;
    seedPort(0);
    launch([] {
        const rlimit limit{128, 128};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    const quint16 port = waitForListening();
    ASSERT_NE(port, 0);
    const qint64 pid = process.processId();
    {
        RawHttpClient warmUp(port);
        warmUp.send(rawRequest("GET", "/api/ping"));
        ASSERT_TRUE(warmUp.waitForReplies(1));
    }
    const qsizetype descriptorsBefore = vzproc::openDescriptorCount(pid);

    // Opened in rounds well below the listen backlog, each taken by the station
    // before the next: a full accept queue would drop the phone's handshake and
    // leave it to the kernel's retransmission timing (bench_flood measures that
    // storm).
    vzpeers::IdleFlood flood(port, 0);
    while (flood.size() < 5000) {
        ASSERT_TRUE(flood.open(100)) << "the test itself needs more than 5,000 open files";
        ASSERT_TRUE(flood.waitUntilSettled(20s)) << flood.size() << " connections";
        ASSERT_TRUE(waitUntil([&] { return vzproc::acceptQueueLength(port) == 0; }, 20s))
            << vzproc::acceptQueueLength(port) << " clients not accepted";
    }
    for (int i = 0; i < kScans; ++i) {
        RawHttpClient phone(port);
        phone.send(rawRequest("POST", "/api/scans",
                              QByteArray(R"({"batchName":"Default","rawValue":"flood-)") +
                                  QByteArray::number(i) +
                                  R"(","symbology":"QR","deviceName":"Phone"})"));
        // Far below the 30 s after which idle connections would close by themselves.
        ASSERT_TRUE(phone.waitForReplies(1, 10s))
            << "scan " << i << (phone.isConnected() ? "" : ", not connected") << '\n'
            << qPrintable(standardOutput());
        EXPECT_EQ(phone.replies[0].status, 200);
    }

    flood.close();
    EXPECT_TRUE(
        waitUntil([&] { return vzproc::openDescriptorCount(pid) <= descriptorsBefore; }, 20s))
        << vzproc::openDescriptorCount(pid) << " descriptors, " << descriptorsBefore
        << " before the flood";

    RawHttpClient after(port);
    after.send(rawRequest("GET", "/api/scans?batchName=Default"));
    ASSERT_TRUE(after.waitForReplies(1));
    EXPECT_EQ(after.replies[0].json()["scans"].size(), static_cast<size_t>(kScans));

    ::kill(static_cast<pid_t>(pid), SIGTERM);
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(standardOutput().contains(QLatin1String("main: open-file limit 128")))
        << qPrintable(out);
}

// The Bluetooth intake runs without a window against the BlueZ of the system
// bus (a stand-in on a private bus): it advertises when BlueZ is there and says
// why not when it is not, and the HTTP intake runs on either way.
TEST_F(HeadlessProgramTest, BluetoothFollowsItsSettingWithoutAWindow)
{
    struct Case {
        const char *name;
        bool bluez;
        QString settled;
    };
    const Case cases[] = {
        {"BlueZ on the system bus", true, QStringLiteral("Bluetooth: Advertising")},
        {"no BlueZ", false,
         QStringLiteral(
             "Bluetooth: Error: BlueZ is not running (no org.bluez on the system bus).")},
    };
    seedPort(0);
    seedSetting(QStringLiteral("bluetoothEnabled"), QStringLiteral("true"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        out.clear();
        PrivateBus systemBus;
        ASSERT_FALSE(systemBus.address().isEmpty()) << "dbus-daemon did not start";
        std::optional<BluezPeer> bluez;
        if (c.bluez) {
            bluez.emplace(systemBus.address());
            ASSERT_TRUE(bluez->isReady());
        }
        environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), systemBus.address());
        launch();
        const quint16 port = waitForListening();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(waitForOutput(c.settled + u'\n')) << qPrintable(out);
        QStringList bluetoothLines = statusLines().split(u'\n');
        bluetoothLines.removeIf(
            [](const QString &line) { return !line.startsWith(u"Bluetooth: "); });
        // One start, one outcome, and nothing before the start.
        EXPECT_EQ(bluetoothLines.join(u'\n'),
                  QStringList({u"Bluetooth: Starting..."_s, c.settled}).join(u'\n'));
        if (bluez) {
            EXPECT_EQ(bluez->waitForLine(QStringLiteral("advertising")),
                      QStringLiteral("advertising peripheral %1 Tarnwick Videzer")
                          .arg(BluezBleChannel::serviceUuid));
        }

        RawHttpClient client(port);
        client.send(rawRequest("GET", "/api/ping"));
        ASSERT_TRUE(client.waitForReplies(1));
        EXPECT_EQ(client.replies[0].status, 200);
        ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
        ASSERT_TRUE(waitForExit());
        EXPECT_EQ(process.exitCode(), 0);
    }
}

TEST_F(HeadlessProgramTest, PortInUseIsReportedAndEndsTheRun)
{
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::AnyIPv4, 0));
    seedPort(blocker.serverPort());
    launch();
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_EQ(
        statusLines(),
        QStringLiteral("Error on port %1: Another program already listens on this port (IPv4).\n")
            .arg(blocker.serverPort()));
    EXPECT_TRUE(
        QString::fromUtf8(process.readAllStandardError())
            .contains(
                QStringLiteral("Failed to start server on port %1: ").arg(blocker.serverPort())));
}

TEST_F(HeadlessProgramTest, DatabaseThatCannotBeOpenedStopsStartUp)
{
    ASSERT_TRUE(QDir().mkpath(paths.dataDir));
    QFile file(paths.databaseFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();

    launch();
    ASSERT_TRUE(waitForExit());
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(statusLines().isEmpty()) << qPrintable(out);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .startsWith(QStringLiteral("Cannot open the station database ")));
    QFile check(paths.databaseFile());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(4096, 'x'));
}

} // namespace
} // namespace vztest
