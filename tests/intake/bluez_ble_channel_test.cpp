#include "intake/ble_gatt_server.h"
#include "intake/bluez_ble_channel.h"

#include "core/app_state.h"
#include "support/private_bus.h"
#include "support/test_env.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryFile>
#include <QtEndian>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::Literals::StringLiterals;

namespace vztest {
namespace {

// The fake BlueZ of tests/peers, on the test's private bus.
class BluezPeer {
public:
    explicit BluezPeer(const QString &busAddress, const QStringList &options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"),
                        QStringList{sourcePath(u"tests/peers/fake_bluez.py"_s), busAddress} +
                            options);
        m_ready = waitForLine(u"ready"_s, std::chrono::seconds(20)).has_value();
    }
    ~BluezPeer()
    {
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    bool isReady() const { return m_ready; }

    void write(const QString &device, const QByteArray &bytes)
    {
        m_process.write(QStringLiteral("write %1 %2\n")
                            .arg(device, QString::fromLatin1(bytes.toHex()))
                            .toUtf8());
    }
    void writeFile(const QString &device, const QString &path)
    {
        m_process.write(QStringLiteral("writefile %1 %2\n").arg(device, path).toUtf8());
    }

    // Waits for the next line beginning with `prefix`, consuming it and the lines before.
    std::optional<QString> waitForLine(const QString &prefix,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10))
    {
        std::optional<QString> found;
        waitUntil(
            [&] {
                while (m_process.canReadLine()) {
                    m_lines.append(QString::fromUtf8(m_process.readLine()).trimmed());
                }
                while (!m_lines.isEmpty()) {
                    const QString line = m_lines.takeFirst();
                    if (line.startsWith(prefix)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeout);
        return found;
    }

private:
    QProcess m_process;
    QStringList m_lines;
    bool m_ready = false;
};

QByteArray firstChunk(quint32 id, quint32 length, const QByteArray &payload)
{
    QByteArray chunk(9, '\0');
    chunk[0] = 0x01;
    qToBigEndian(id, chunk.data() + 1);
    qToBigEndian(length, chunk.data() + 5);
    return chunk + payload;
}

QByteArray nextChunk(quint32 id, const QByteArray &payload)
{
    QByteArray chunk(5, '\0');
    chunk[0] = 0x02;
    qToBigEndian(id, chunk.data() + 1);
    return chunk + payload;
}

// The notification a phone receives: message id, outcome code, refusal text.
QString outcome(quint32 id, quint8 code, const QString &text = QString())
{
    QByteArray value(4, '\0');
    qToBigEndian(id, value.data());
    value.append(static_cast<char>(code));
    return u"notify "_s + QString::fromLatin1((value + text.toUtf8()).toHex());
}

class BluezChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(bus.address(), u"bluez-test"_s));
        ASSERT_TRUE(connection->isConnected());
    }
    void TearDown() override
    {
        connection.reset();
        QDBusConnection::disconnectFromBus(u"bluez-test"_s);
    }

    PrivateBus bus;
    std::unique_ptr<QDBusConnection> connection;
    FixedClock clock{ScanTime::fromMicroseconds(1'770'000'000'000'000, true)};
};

TEST_F(BluezChannelTest, PhonesWriteScansInChunksAndLearnEachOutcome)
{
    BluezPeer peer(bus.address());
    ASSERT_TRUE(peer.isReady());
    AppState state(clock);
    state.updateAllowDuplicateScans(false);
    BluezBleChannel channel(*connection);
    BleGattServer server(channel);
    server.setOnScan([&](const Json &scan) { return state.addScanFromBle(scan); });

    server.start();
    ASSERT_TRUE(waitUntil([&] { return server.isAdvertising(); }))
        << qPrintable(server.lastError().value_or(QString()));
    EXPECT_EQ(peer.waitForLine(u"registered"_s),
              u"registered %1 %2:write,write-without-response %3:read,notify"_s.arg(
                  BluezBleChannel::serviceUuid, BluezBleChannel::scanCharacteristicUuid,
                  BluezBleChannel::outcomeCharacteristicUuid));
    EXPECT_EQ(peer.waitForLine(u"advertising"_s),
              u"advertising peripheral %1 Tarnwick Videzer"_s.arg(BluezBleChannel::serviceUuid));
    EXPECT_EQ(QCoro::waitFor(server.getAddress()), u"5C:F3:70:8A:21:0E"_s);

    // One scan in three chunks, with two phones writing at the same time.
    const QByteArray scan = R"({"batchName":"Dock","rawValue":"ÄBC-1","deviceName":"Pixel"})";
    const QString phoneA = u"/org/bluez/hci0/dev_AA"_s;
    const QString phoneB = u"/org/bluez/hci0/dev_BB"_s;
    const QByteArray other = R"({"batchName":"Dock","rawValue":"B-2"})";
    peer.write(phoneA, firstChunk(7, scan.size(), scan.left(20)));
    peer.write(phoneB, firstChunk(8, other.size(), other.left(5)));
    peer.write(phoneA, nextChunk(7, scan.mid(20, 20)));
    peer.write(phoneB, nextChunk(8, other.mid(5)));
    peer.write(phoneA, nextChunk(7, scan.mid(40)));
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(8, BluezBleChannel::stored));
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(7, BluezBleChannel::stored));
    const auto *dock = state.getScans(u"Dock"_s);
    ASSERT_NE(dock, nullptr);
    ASSERT_EQ(dock->size(), 2);
    EXPECT_EQ(dock->at(0).rawValue, u"B-2"_s);
    EXPECT_EQ(dock->at(1).rawValue, u"ÄBC-1"_s);
    EXPECT_EQ(dock->at(1).deviceName, u"Pixel"_s);

    // Messages the station cannot take: each is answered and dropped, and the
    // intake keeps running.
    QTemporaryFile huge;
    ASSERT_TRUE(huge.open());
    const QByteArray hugeHead = firstChunk(13, 64, QByteArray());
    huge.write(hugeHead + QByteArray(10 * 1024 * 1024, 'x'));
    huge.close();
    struct Case {
        const char *name;
        QByteArray write;
        QString notified;
    };
    const QByteArray list = "[1,2]";
    const QByteArray ready = "__ready";
    const QByteArray latin1 = "{\"rawValue\":\"\xC4\"}";
    const Case cases[] = {
        {"not UTF-8", firstChunk(9, latin1.size(), latin1), outcome(9, BluezBleChannel::malformed)},
        {"a JSON list", firstChunk(10, list.size(), list), outcome(10, BluezBleChannel::malformed)},
        {"a control word", firstChunk(11, ready.size(), ready),
         outcome(11, BluezBleChannel::malformed)},
        {"a duplicate", firstChunk(12, scan.size(), scan),
         outcome(12, BluezBleChannel::refused,
                 u"Duplicate scan: barcode already exists in this batch."_s)},
        {"announced over 1 MiB", firstChunk(14, 2 * 1024 * 1024, "{"),
         outcome(14, BluezBleChannel::tooLarge)},
        {"a chunk of no message", nextChunk(15, "{}"), outcome(15, BluezBleChannel::malformed)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        peer.write(phoneA, c.write);
        EXPECT_EQ(peer.waitForLine(u"notify"_s), c.notified);
    }
    peer.writeFile(phoneB, huge.fileName());
    EXPECT_EQ(peer.waitForLine(u"notify"_s, std::chrono::seconds(30)),
              outcome(13, BluezBleChannel::malformed));
    EXPECT_EQ(state.getScans(u"Dock"_s)->size(), 2);
    EXPECT_TRUE(server.isAdvertising());
    EXPECT_EQ(channel.assembler().bufferedBytes(), 0);

    const QByteArray last = R"({"batchName":"Dock","rawValue":"C-3"})";
    peer.write(phoneB, firstChunk(16, last.size(), last));
    EXPECT_EQ(peer.waitForLine(u"notify"_s), outcome(16, BluezBleChannel::stored));
    EXPECT_EQ(state.getScans(u"Dock"_s)->size(), 3);

    QCoro::waitFor(server.stop());
    EXPECT_TRUE(peer.waitForLine(u"unregistered advertisement"_s).has_value());
    EXPECT_TRUE(peer.waitForLine(u"unregistered application"_s).has_value());
    EXPECT_EQ(server.status(), BleGattServer::Status::off);
}

TEST_F(BluezChannelTest, WhatStopsTheIntakeIsReportedAsItsError)
{
    struct Case {
        const char *name;
        std::optional<QStringList> peerOptions; // nothing: no BlueZ at all
        QString error;
    };
    const Case cases[] = {
        {"no BlueZ", std::nullopt, u"BlueZ is not running (no org.bluez on the system bus)."_s},
        {"no adapter", QStringList{u"--no-adapter"_s},
         u"No Bluetooth adapter that can advertise was found."_s},
        {"adapter off", QStringList{u"--powered-off"_s},
         u"The Bluetooth adapter 5C:F3:70:8A:21:0E is switched off."_s},
        {"application refused", QStringList{u"--refuse-app"_s},
         u"BlueZ refused the scan service: Application registration refused"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<BluezPeer> peer;
        if (c.peerOptions) {
            peer = std::make_unique<BluezPeer>(bus.address(), *c.peerOptions);
            ASSERT_TRUE(peer->isReady());
        }
        BluezBleChannel channel(*connection);
        BleGattServer server(channel);
        QString reported;
        server.setOnError([&](const QString &error) { reported = error; });
        server.start();
        ASSERT_TRUE(waitUntil([&] { return !server.isStarting(); }));
        EXPECT_EQ(server.status(), BleGattServer::Status::error);
        EXPECT_EQ(server.lastError(), c.error);
        EXPECT_EQ(reported, c.error);
    }
}

TEST(BluezChannel, NoBusIsAnErrorOfTheIntakeOnly)
{
    const QDBusConnection none =
        QDBusConnection::connectToBus(u"unix:path=/nonexistent/bus"_s, u"no-bus"_s);
    BluezBleChannel channel(none);
    BleGattServer server(channel);
    server.start();
    ASSERT_TRUE(waitUntil([&] { return !server.isStarting(); }));
    EXPECT_EQ(server.status(), BleGattServer::Status::error);
    EXPECT_TRUE(server.lastError()->startsWith(u"The D-Bus system bus is not available: "_s))
        << qPrintable(*server.lastError());
    EXPECT_EQ(QCoro::waitFor(server.getAddress()), std::nullopt);
    QDBusConnection::disconnectFromBus(u"no-bus"_s);
}

} // namespace
} // namespace vztest
